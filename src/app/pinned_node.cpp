#include "app/pinned_node.hpp"

#include <unistd.h>

#include <cstdlib>

#include "app/scripts_dir.hpp"

namespace kestrova::app {

namespace fs = std::filesystem;

namespace {

// The scripts folder as the setup step will find it: the installed
// resources, else the program's folder or the source tree.
fs::path scripts_folder() {
    if (auto resources = application_resource_dir())
        if (auto runtime = scripts_dir_resources_candidate(*resources)) return *runtime;
    return scripts_dir_fallback();
}

// The search path a process without PATH uses.
std::string default_path() {
    std::string value(::confstr(_CS_PATH, nullptr, 0), '\0');
    ::confstr(_CS_PATH, value.data(), value.size());
    value.pop_back();  // the terminating NUL
    return value;
}

}  // namespace

std::string path_with_folder_last(std::string_view path, const fs::path& folder) {
    const std::string entry = folder.string();
    for (std::string_view rest = path;;) {
        const auto colon = rest.find(':');
        if (rest.substr(0, colon) == entry) return std::string(path);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return path.empty() ? entry : std::string(path) + ":" + entry;
}

void pinned_node_on_path() {
    const fs::path folder = scripts_folder() / kPinnedNodeFolder;
    if (::access((folder / "node").c_str(), X_OK) != 0) return;
    const char* path = std::getenv("PATH");
    ::setenv("PATH", path_with_folder_last(path ? path : default_path(), folder).c_str(), 1);
}

}  // namespace kestrova::app
