#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/card_results.hpp"

// How one file of a code card differs from the last commit, for the viewer's
// gutter.
namespace kestrova::project_cards {

// Per-line marks of a unified diff, in the current file's line numbers; a
// "deleted" mark sits on the line after the removed ones.
std::vector<records::LineMark> code_diff_marks(std::string_view diff);

// Git's view of the file; a folder outside Git is no error (all false).
std::variant<records::CodeDiff, std::string> code_diff_build(const std::filesystem::path& folder,
                                                             std::string_view file_text);

}  // namespace kestrova::project_cards
