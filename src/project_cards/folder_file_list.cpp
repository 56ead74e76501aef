/*
 * Lists a folder's files as sorted relative paths. Once the folder is known to exist, git is asked
 * first, and the tree is walked only when git gives no answer, so a successful but empty git
 * listing stays empty. Both sources stop at the file limit; the walk also bounds the entries it
 * looks at.
 */
#include "project_cards/folder_file_list.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/utf8.hpp"
#include "git/git_runner.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

// Git's tracked and not-ignored untracked files, at most `limit`; nothing
// when git is missing or the folder is not in a work tree.
std::optional<std::vector<std::string>> git_listed_files(const fs::path& folder, std::size_t limit) {
    // With -z each path ends in a NUL and git does not quote it, so names with accents or line
    // feeds arrive unchanged.
    const git::GitResult listed = git::run_git(folder, {"ls-files", "-co", "--exclude-standard", "-z"});
    if (!listed.ok) return std::nullopt;
    std::vector<std::string> files;
    std::string_view rest = listed.text;
    while (!rest.empty() && files.size() < limit) {
        const auto end = rest.find('\0');
        if (end != 0) files.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return files;
}

bool is_skipped_dir(const fs::path& name) {
    return std::ranges::find(code_skip_dirs, name.native()) != code_skip_dirs.end();
}

// Depth first, in the system's order within a folder; unreadable folders and
// entries are passed over.
std::vector<std::string> walked_files(const fs::path& folder, const FolderListLimits& limits) {
    std::vector<std::string> files;
    std::vector<std::pair<fs::path, std::string>> stack{{folder, ""}};
    std::size_t visited = 0;
    while (!stack.empty()) {
        // Moved out before the pop: the pushes below may reallocate the stack, and dir and prefix
        // must outlive that.
        auto [dir, prefix] = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // Folders and links count as visited too, so a tree with few files still ends at the
            // entry limit. What was found so far is returned.
            if (files.size() >= limits.files || visited++ >= limits.entries) return files;
            const fs::directory_entry& entry = *it;
            std::error_code type_ec;
            const fs::file_status status = entry.symlink_status(type_ec);
            // A link is dropped whatever it points to, so a link back to a parent cannot make the
            // walk loop.
            if (type_ec || fs::is_symlink(status)) continue;
            const fs::path name = entry.path().filename();
            if (fs::is_directory(status)) {
                if (!is_skipped_dir(name)) stack.emplace_back(entry.path(), prefix + name.native() + "/");
            } else {
                files.push_back(utf8_lossy(prefix + name.native()));
            }
        }
    }
    return files;
}

}  // namespace

std::variant<std::vector<std::string>, std::string> folder_file_list(std::string_view folder,
                                                                     const FolderListLimits& limits) {
    const fs::path root(folder);
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(root, ec)) return std::string("A pasta desta instância não existe.");
    auto files = git_listed_files(root, limits.files);
    if (!files) files = walked_files(root, limits);
    std::ranges::sort(*files);
    return std::move(*files);
}

}  // namespace kestrova::project_cards
