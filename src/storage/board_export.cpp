#include "storage/board_export.hpp"

namespace kestrova::storage {

// The board store has not been built yet: no workspace has a board to export.
std::optional<nlohmann::json> board_export_value(std::string_view) { return std::nullopt; }

}  // namespace kestrova::storage
