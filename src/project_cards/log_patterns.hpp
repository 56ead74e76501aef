#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/log_database_links.hpp"

// The pieces the log tools and the error notices share: "|"-separated
// patterns and the joining of lines into one bounded text.
namespace kestrova::project_cards {

inline constexpr std::size_t kLogAnswerBytes = 24000;

// The trimmed, lower-cased, non-empty pieces between the bars.
std::vector<std::string> log_pattern_terms(std::string_view pattern);
// Whether the lower-cased line contains one of the terms.
bool log_line_matches(std::string_view text, const std::vector<std::string>& terms);
// The texts joined by line feeds; past 24,000 bytes only the end is kept,
// behind an omission notice.
std::string log_lines_join(const records::LogLine* first, const records::LogLine* last);
std::string log_lines_join(const std::vector<records::LogLine>& lines);

}  // namespace kestrova::project_cards
