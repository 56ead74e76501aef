#pragma once

#include <string_view>

#include "records/card_results.hpp"

// A code card's at-a-glance facts for the canvas.
namespace kestrova::project_cards {

// How many changes the card lists by name.
inline constexpr std::size_t kRecentChanges = 6;

// Every problem shows in the fields (a missing folder, no repository); never fails.
records::CodeSummary code_summary_build(std::string_view folder_text);

}  // namespace kestrova::project_cards
