#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::platform {

// A regular file (also behind links) that the user may run.
bool is_executable_file(const std::filesystem::path& path);

// The first executable regular file named `name` in the folders of PATH.
// Empty and relative entries are skipped (they would depend on the current
// folder); a name holding a '/' is never looked up.
std::optional<std::filesystem::path> find_exe_in_path(std::string_view name);

// The same over an explicit PATH value.
std::optional<std::filesystem::path> find_exe_in_path_list(std::string_view name, std::string_view path_list);

}  // namespace kestrova::platform
