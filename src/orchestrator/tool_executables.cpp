/*
 * Resolves a tool name to the program to launch. A copy under the home folder wins over PATH, and
 * two of the tools are resolved by helpers of the terminals code instead.
 */
#include "orchestrator/tool_executables.hpp"

#include <cstdlib>

#include "platform/exe_lookup.hpp"
#include "terminals/launch_services.hpp"
#include "terminals/opencode_executable.hpp"

namespace kestrova::orchestrator {

std::optional<std::filesystem::path> find_installed_program(std::string_view home_relative, std::string_view name) {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME, or an empty relative path, skips straight to the PATH search.
    if (home && *home && !home_relative.empty()) {
        const auto candidate = std::filesystem::path(home) / home_relative;
        std::error_code ec;
        // With the error_code overload, a folder that can't be read counts as not found instead of
        // throwing.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return platform::find_exe_in_path(name);
}

std::string find_tool_executable(std::string_view tool, const LaunchServices& services) {
    const auto or_bare = [](std::optional<std::filesystem::path> found, std::string_view name) {
        return found ? found->string() : std::string(name);
    };
    // Claude Code's native installer puts it in ~/.local/bin.
    if (tool == "claude") return or_bare(find_installed_program(".local/bin/claude", "claude"), "claude");
    // The empty home path means that only PATH is searched.
    if (tool == "codex") return or_bare(find_installed_program({}, "codex"), "codex");
    if (tool == "cursor") return services.cursor_agent_program();
    if (tool == "opencode") return terminals::find_opencode_executable();
    return std::string(tool);
}

}  // namespace kestrova::orchestrator
