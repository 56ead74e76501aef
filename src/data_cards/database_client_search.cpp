#include "data_cards/database_client_search.hpp"

#include <filesystem>
#include <system_error>

#include "platform/exe_lookup.hpp"

namespace kestrova::data_cards {

std::optional<std::string> find_db_client(std::string_view name, std::span<const std::string_view> candidates) {
    if (auto found = platform::find_exe_in_path(name)) return found->string();
    for (const auto candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return std::string(candidate);
    }
    return std::nullopt;
}

}  // namespace kestrova::data_cards
