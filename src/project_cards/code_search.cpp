/*
 * Finds the files or the lines in a card's folder that contain a query. The query is trimmed and
 * lower-cased once, code_tree_list supplies the candidate paths in order, and each candidate
 * reached is matched either by its path or by its lines. A content search reads files one at a
 * time through code_file_read and adds to one shared hit list, whose size ends the search early. A
 * listing failure is returned as its text, while a file that cannot be read is just passed over.
 */
#include "project_cards/code_search.hpp"

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "project_cards/code_file_access.hpp"
#include "project_cards/code_tree.hpp"

namespace kestrova::project_cards {

namespace {

// The first `count` characters of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // The cut falls where character number count + 1 starts, so no character is split: with count
    // 2, "aéb" stops at byte 3 and gives "aé".
    for (std::size_t seen = 0; at < text.size(); ++at) {
        const bool starts_char = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_char && seen++ == count) break;
    }
    return text.substr(0, at);
}

// The next line of `text` from `at`, without its line end; advances `at`.
std::string_view next_line(std::string_view text, std::size_t& at) {
    const auto end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

void search_file(const std::string& relative, const std::string& text, const std::string& query,
                 std::vector<records::SearchMatch>& hits) {
    // Lower-casing never adds or removes a line feed, so the lower-cased
    // text's lines are the original's lines, in order.
    const std::string lowered = unicode_lower(text);
    // Each text has its own cursor because lower-casing can change a line's length in bytes. Both
    // must advance once per turn, or the line shown would not be the one that matched.
    std::size_t at = 0;
    std::size_t lowered_at = 0;
    std::size_t in_file = 0;
    for (std::uint64_t number = 1; at < text.size() && hits.size() < kContentHitLimit; ++number) {
        const std::string_view line = next_line(text, at);
        if (next_line(lowered, lowered_at).find(query) == std::string_view::npos) continue;
        hits.push_back({relative, number, std::string(first_chars(unicode_trim(line), kHitTextChars))});
        if (++in_file == kHitsPerFileLimit) return;
    }
}

}  // namespace

std::variant<std::vector<records::SearchMatch>, std::string> code_search_run(const std::filesystem::path& folder,
                                                                             std::string_view query, bool content) {
    const std::string wanted = unicode_lower(unicode_trim(query));
    std::vector<records::SearchMatch> hits;
    // An empty needle is found in every string, so it would list everything.
    if (wanted.empty()) return hits;
    auto listed = code_tree_list(folder);
    if (auto* failure = std::get_if<std::string>(&listed)) return std::move(*failure);
    for (const std::string& relative : std::get<std::vector<std::string>>(listed)) {
        if (!content) {
            // A path hit has no line, which number 0 and an empty text express.
            if (unicode_lower(relative).find(wanted) != std::string::npos) hits.push_back({relative, 0, {}});
            if (hits.size() == kPathHitLimit) break;
            continue;
        }
        // Decided from the path alone, before the file is read.
        if (code_file_is_sensitive(relative)) continue;
        const auto read = code_file_read(folder, relative);
        const auto* file = std::get_if<records::CodeFile>(&read);
        if (!file || file->sensitive || file->kind != records::FileKind::text) continue;
        search_file(relative, file->text, wanted, hits);
        if (hits.size() >= kContentHitLimit) break;
    }
    return hits;
}

}  // namespace kestrova::project_cards
