#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::platform {

// A build tree names its source tree in this file of its top folder; an
// install never has one.
inline constexpr std::string_view kBuildTreeMarker = "kestrova-source-tree";

// The top folder of the build tree that `program` lies in, if any.
std::optional<std::filesystem::path> build_tree_top(const std::filesystem::path& program);

}  // namespace kestrova::platform
