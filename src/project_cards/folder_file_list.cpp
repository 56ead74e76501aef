#include "project_cards/folder_file_list.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/utf8.hpp"
#include "platform/process.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

// Git's NUL-separated output, read only until `limit` paths are in; nothing
// when git is missing or the folder is not in a work tree.
std::optional<std::vector<std::string>> git_listed_files(const fs::path& folder, std::size_t limit) {
    platform::ProcessSpec launch;
    launch.argv = {"git", "ls-files", "-co", "--exclude-standard", "-z"};
    launch.cwd = folder;
    launch.env_set.emplace("GIT_TERMINAL_PROMPT", "0");
    launch.stdout_mode = platform::Stdio::pipe;
    std::vector<std::string> files;
    std::string pending;
    try {
        platform::ChildProcess git = platform::spawn_process(launch);
        char buffer[65536];
        while (files.size() < limit) {
            const ssize_t n = ::read(git.stdout_fd().get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n && files.size() < limit; ++i) {
                if (buffer[i] != '\0') {
                    pending += buffer[i];
                } else if (!pending.empty()) {
                    files.push_back(utf8_lossy(pending));
                    pending.clear();
                }
            }
        }
        // Closing the pipe ends a git that still has paths to give.
        git.stdout_fd().reset();
        const int status = git.wait();
        if (files.size() == limit) return files;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (!pending.empty()) files.push_back(utf8_lossy(pending));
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
        auto [dir, prefix] = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (files.size() >= limits.files || visited++ >= limits.entries) return files;
            const fs::directory_entry& entry = *it;
            std::error_code type_ec;
            const fs::file_status status = entry.symlink_status(type_ec);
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
