#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/card_results.hpp"

// The code viewer's search: by path, or by content through the same reader as
// the viewer, over the files of its tree.
namespace kestrova::project_cards {

// Bounds a path search's answer.
inline constexpr std::size_t kPathHitLimit = 200;
// One file full of hits must not crowd out the others.
inline constexpr std::size_t kHitsPerFileLimit = 20;
// Bounds a content search's answer, and its reading of a common word.
inline constexpr std::size_t kContentHitLimit = 300;
// Characters of a hit line that the list shows.
inline constexpr std::size_t kHitTextChars = 240;

// Case-insensitive (full Unicode lower-casing); sensitive, binary, invalid
// UTF-8 and over-2-MiB files are passed over in a content search.
std::variant<std::vector<records::SearchMatch>, std::string> code_search_run(const std::filesystem::path& folder,
                                                                             std::string_view query, bool content);

}  // namespace kestrova::project_cards
