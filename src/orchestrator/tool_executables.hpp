#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::terminals {
class LaunchServices;
}

namespace kestrova::orchestrator {

using terminals::LaunchServices;

// The program an adapter is told to run for a tool (the init message's
// "cli"): the tool's own installer's copy, else the first on PATH, as an
// absolute path; the bare name when none is found. "cursor" asks the account
// services; an unknown tool name is passed through unchanged.
std::string find_tool_executable(std::string_view tool, const LaunchServices& services);

// The home-folder copy, else PATH (absolute folders only), else nothing.
std::optional<std::filesystem::path> find_installed_program(std::string_view home_relative, std::string_view name);

}  // namespace kestrova::orchestrator
