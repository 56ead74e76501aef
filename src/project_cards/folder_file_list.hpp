#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The files of a folder as paths relative to it, for file mentions and the
// code viewer's tree.
namespace kestrova::project_cards {

// Folder names a listing never enters, compared with whole path components.
inline constexpr std::array<std::string_view, 11> code_skip_dirs{
    ".hg", ".git", ".svn", "dist", "build", ".next", ".venv", "target", ".turbo", "__pycache__", "node_modules"};

struct FolderListLimits {
    // Bounds the answer of a huge folder.
    std::size_t files = 20'000;
    // Bounds the time a walk of a huge tree takes.
    std::size_t entries = 100'000;
};

// Git's tracked and not-ignored untracked files when git answers in the folder,
// else a walk that skips code_skip_dirs and follows no links; sorted in byte
// order, "/" between components. Fails with the user's sentence when the folder
// does not exist.
std::variant<std::vector<std::string>, std::string> folder_file_list(std::string_view folder,
                                                                     const FolderListLimits& limits = {});

}  // namespace kestrova::project_cards
