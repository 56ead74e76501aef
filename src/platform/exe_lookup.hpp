#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::platform {

// The first executable regular file named `name` in the folders of PATH.
// Empty and relative entries are skipped (they would depend on the current
// folder); a name holding a '/' is never looked up.
std::optional<std::filesystem::path> find_exe_in_path(std::string_view name);

// The same over an explicit PATH value.
std::optional<std::filesystem::path> find_exe_in_path_list(std::string_view name, std::string_view path_list);

}  // namespace kestrova::platform
