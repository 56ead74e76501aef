#pragma once

#include <filesystem>
#include <optional>

// The folder that holds "scripts/" (the Node adapters and tool servers).
// Looked for in this order: "runtime" in the installed resources, the
// program's own folder, then, for a program run from its build tree, the
// source tree that build tree was made from.
namespace kestrova::app {

// What proves a candidate right.
inline constexpr std::string_view kAdapterProbe = "scripts/claude-adapter.mjs";

// <prefix>/share/kestrova for a program installed as <prefix>/bin/kestrova;
// nullopt when the program's own path cannot be read.
std::optional<std::filesystem::path> application_resource_dir();

// "<resources>/runtime" when the adapter script is a regular file there.
std::optional<std::filesystem::path> scripts_dir_resources_candidate(const std::filesystem::path& resource_dir);

// Stores the resources candidate, when there is one, in the resources cell;
// an already set cell keeps its value.
void scripts_dir_from_resources(const std::filesystem::path& resource_dir);

// The source tree named by the build tree that `program` lies in, if any.
std::optional<std::filesystem::path> build_tree_source_root(const std::filesystem::path& program);

// The program's folder when the adapter script (of any kind) is below it,
// else the source tree of its build tree, unchecked; else the program's
// folder all the same, so that a missing script shows when it is started.
std::filesystem::path scripts_dir_fallback_for(const std::optional<std::filesystem::path>& program);
std::filesystem::path scripts_dir_fallback();

// The resources cell when set, else the fallback, computed once.
std::filesystem::path scripts_dir();

}  // namespace kestrova::app
