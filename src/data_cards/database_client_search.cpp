/*
 * Locates client programs by looking at PATH first and at known install places afterwards. For
 * psql the second step is a search through numbered version folders instead of a fixed list. A
 * lookup that fails for any file system reason counts as not found.
 */
#include "data_cards/database_client_search.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "platform/exe_lookup.hpp"

namespace kestrova::data_cards {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<std::uint32_t> version_number(std::string_view name) {
    if (name.starts_with('+')) name.remove_prefix(1);
    // Signs, dots and an empty name are ruled out here, and numbers too large by the conversion
    // below: "16" gives 16, while "9.6" and "4294967296" give nothing.
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> find_db_client(std::string_view name, std::span<const std::string_view> candidates) {
    if (auto found = platform::find_exe_in_path(name)) return utf8_path(*found);
    // The order of the candidates is their priority, since the first existing file wins.
    for (const auto candidate : candidates)
        if (is_file(fs::path(candidate))) return std::string(candidate);
    return std::nullopt;
}

std::optional<std::string> find_mysql() { return find_db_client("mysql", kMysqlCandidates); }

std::optional<std::string> find_psql() {
    if (auto found = platform::find_exe_in_path("psql")) return utf8_path(*found);
    return psql_of_highest_version(fs::path(kPostgresqlVersionsRoot));
}

std::optional<std::string> psql_of_highest_version(const fs::path& root) {
    std::vector<std::pair<std::uint32_t, fs::path>> found;
    std::error_code ec;
    fs::directory_iterator entries(root, ec);
    // A missing root, as on systems without this layout, is an ordinary "not found".
    if (ec) return std::nullopt;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        // A read error partway ends the walk but keeps the versions found so far.
        if (ec) break;
        const auto& entry = *entries;
        const auto number = version_number(entry.path().filename().native());
        if (!number) continue;
        auto program = entry.path() / "bin" / "psql";
        // A version folder without psql is passed over, so a lower version that has one can still
        // win.
        if (is_file(program)) found.emplace_back(*number, std::move(program));
    }
    if (found.empty()) return std::nullopt;
    // Pairs compare by number first, so 16 beats 9, which a comparison of the names would reverse.
    // For equal numbers the path decides: "16" sorts after "+16" and is chosen.
    std::ranges::stable_sort(found);
    return utf8_path(found.back().second);
}

}  // namespace kestrova::data_cards
