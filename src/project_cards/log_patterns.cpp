/*
 * Splits "|"-separated patterns into lower-cased terms, tests log lines against them without
 * regard to case, and joins lines into one text with a bounded tail.
 */
#include "project_cards/log_patterns.hpp"

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"

namespace kestrova::project_cards {

namespace {

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) != 0x80; }

}  // namespace

std::vector<std::string> log_pattern_terms(std::string_view pattern) {
    std::vector<std::string> terms;
    // The bound is <= so that the piece after a last bar is taken too; "a||b|" gives "a" and "b",
    // since empty pieces are dropped.
    for (std::size_t start = 0; start <= pattern.size();) {
        const std::size_t bar = std::min(pattern.find('|', start), pattern.size());
        const std::string_view piece = unicode_trim(pattern.substr(start, bar - start));
        if (!piece.empty()) terms.push_back(unicode_lower(piece));
        start = bar + 1;
    }
    return terms;
}

bool log_line_matches(std::string_view text, const std::vector<std::string>& terms) {
    if (terms.empty()) return false;
    const std::string lower = unicode_lower(text);
    for (const auto& term : terms)
        if (lower.find(term) != std::string::npos) return true;
    return false;
}

std::string log_lines_join(const records::LogLine* first, const records::LogLine* last) {
    std::string joined;
    for (const records::LogLine* line = first; line != last; ++line) {
        if (line != first) joined += '\n';
        joined += line->text;
    }
    if (joined.size() <= kLogAnswerBytes) return joined;
    // Moving the cut forward past UTF-8 continuation bytes (10xxxxxx) keeps a character from being
    // split; the kept tail is at most 24,000 bytes, with the notice added on top.
    std::size_t cut = joined.size() - kLogAnswerBytes;
    while (cut < joined.size() && !starts_character(joined[cut])) ++cut;
    return "[… linhas mais antigas omitidas …]\n" + joined.substr(cut);
}

std::string log_lines_join(const std::vector<records::LogLine>& lines) {
    return log_lines_join(lines.data(), lines.data() + lines.size());
}

}  // namespace kestrova::project_cards
