#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::platform {

// A build tree names its source tree in this file of its top folder; an
// install never has one.
inline constexpr std::string_view kBuildTreeMarker = "kestrova-source-tree";

// The top folder of the build tree that `program` lies in, if any: the
// nearest folder above it holding the marker, where the marker and the
// folder are this user's own and writable by no one else (any other marker
// is passed over).
std::optional<std::filesystem::path> build_tree_top(const std::filesystem::path& program);

// A helper program shipped with this one (`name` under bin/): beside the
// running executable, as installed; a program of the build tree (a test
// program too) finds it at the top of that tree, where the build puts it.
std::filesystem::path helper_program(std::string_view name);

}  // namespace kestrova::platform
