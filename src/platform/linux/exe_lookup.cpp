/*
 * Finds a program by bare name in a colon-separated list of folders, PATH by default, and returns
 * the first regular file this process may execute.
 */
#include "platform/exe_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrova::platform {

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    // Directories can pass the X_OK check too, hence the test for a regular file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_exe_in_path_list(std::string_view name, std::string_view path_list) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
    while (true) {
        auto colon = path_list.find(':');
        std::string_view entry = path_list.substr(0, colon);
        // Empty and relative entries are skipped, so the current folder never counts:
        // "/usr/bin::bin:/opt" searches /usr/bin, then /opt.
        if (!entry.empty() && entry.front() == '/') {
            auto candidate = std::filesystem::path(entry) / name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path_list.remove_prefix(colon + 1);
    }
}

std::optional<std::filesystem::path> find_exe_in_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    return find_exe_in_path_list(name, path);
}

}  // namespace kestrova::platform
