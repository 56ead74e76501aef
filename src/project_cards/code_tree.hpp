#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The files a code card's viewer shows and searches.
namespace kestrova::project_cards {

// A "/"-separated path with a component among code_skip_dirs.
bool code_path_is_skipped(std::string_view relative);

// folder_file_list of a checked card folder, without skipped folders' files
// (committed build output) and without entries gone from the disk.
std::variant<std::vector<std::string>, std::string> code_tree_list(const std::filesystem::path& folder);

}  // namespace kestrova::project_cards
