#include "storage/board_export.hpp"

namespace kestrova::storage {

// No board store is kept, so no workspace has a board to export.
std::optional<nlohmann::json> board_export_value(std::string_view) { return std::nullopt; }

}  // namespace kestrova::storage
