#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A reset keeps the files but replaces the index, so a path whose staged
// content differs from both HEAD and the file would lose that staged version.
// The AI commit and its undo refuse before they reset.
namespace kestrova::git {

// The paths of `git status --porcelain=v2 -z` entries changed both in the
// index and in the working tree, in git's order.
std::vector<std::string> partly_staged_paths(std::string_view porcelain);

// Throws GitError naming up to five such paths; git's text when status fails.
void refuse_partly_staged(const std::filesystem::path& top);

}  // namespace kestrova::git
