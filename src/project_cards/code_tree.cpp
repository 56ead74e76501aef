/*
 * Decides which files of a card's folder are visible, by filtering the general folder listing with
 * a path rule that other code can also ask for by itself.
 */
#include "project_cards/code_tree.hpp"

#include <algorithm>
#include <system_error>

#include "project_cards/folder_file_list.hpp"

namespace kestrova::project_cards {

namespace fs = std::filesystem;

bool code_path_is_skipped(std::string_view relative) {
    while (true) {
        const auto slash = relative.find('/');
        // Whole components are compared, the file's own name included: "a/b/c.txt" tests "a", "b"
        // and "c.txt".
        if (std::ranges::find(code_skip_dirs, relative.substr(0, slash)) != code_skip_dirs.end()) return true;
        if (slash == std::string_view::npos) return false;
        relative.remove_prefix(slash + 1);
    }
}

std::variant<std::vector<std::string>, std::string> code_tree_list(const fs::path& folder) {
    auto listed = folder_file_list(folder.native());
    auto* files = std::get_if<std::vector<std::string>>(&listed);
    if (!files) return listed;
    std::erase_if(*files, [&folder](const std::string& relative) {
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone stays listed.
        return code_path_is_skipped(relative) || !fs::exists(fs::symlink_status(folder / relative, ec));
    });
    return listed;
}

}  // namespace kestrova::project_cards
