/*
 * Chooses the script for a tool, builds the launch of Node around it, starts the process and later
 * stops it. Failures to find or start Node leave as AdapterStartError with the same opening
 * sentence.
 */
#include "orchestrator/adapters/adapter_process.hpp"

#include <system_error>

#include "app/app_version.hpp"
#include "app/tool_programs.hpp"

namespace kestrova::orchestrator {

namespace {

constexpr std::string_view kNodeFailure = "Não foi possível abrir o adaptador Node: ";

}  // namespace

std::string_view adapter_script(std::string_view tool) {
    if (tool == "codex") return "scripts/codex-adapter.mjs";
    if (tool == "cursor") return "scripts/cursor-adapter.mjs";
    if (tool == "opencode") return "scripts/opencode-adapter.mjs";
    // An unknown tool name is not an error here, so a new tool needs its own line above.
    return "scripts/claude-adapter.mjs";
}

platform::ProcessSpec adapter_command(const std::filesystem::path& scripts_dir, std::string_view tool) {
    auto node = app::node_program();
    if (!node)
        throw AdapterStartError(std::string(kNodeFailure) +
                                "o programa node não foi encontrado no PATH. Instale o Node.js e tente de novo.");
    platform::ProcessSpec launch;
    launch.argv = {node->string(), (scripts_dir / adapter_script(tool)).string()};
    launch.cwd = scripts_dir;
    launch.env_remove = {"CLAUDECODE"};
    // Codex names its client to the model's server with it.
    launch.env_set = {{"KESTROVA_VERSION", std::string(app::app_version())}};
    launch.stdin_mode = platform::Stdio::pipe;
    launch.stdout_mode = platform::Stdio::pipe;
    // Standard error is piped too, so something must keep reading it: a full pipe would block the
    // adapter.
    launch.stderr_mode = platform::Stdio::pipe;
    return launch;
}

platform::ChildProcess adapter_spawn(const platform::ProcessSpec& launch) {
    try {
        return platform::spawn_process(launch);
    } catch (const std::system_error& e) {
        // Only std::system_error is translated; other exceptions pass through unchanged.
        throw AdapterStartError(std::string(kNodeFailure) + e.code().message());
    }
}

void adapter_process_stop(platform::ChildProcess& child, platform::StopTiming timing) {
    // This comes first, so the adapter has its time to end before the tree is killed.
    platform::stop_child_process(child, timing);
    // What the adapter left behind ends with it, wherever it went.
    platform::taskkill_process_tree(child);
}

}  // namespace kestrova::orchestrator
