#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/user_error.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"

// The Node process that runs a tool's adapter script.
namespace kestrova::orchestrator {

// Thrown when the adapter cannot be prepared or started; the message is the user's.
class AdapterStartError : public UserError {
public:
    using UserError::UserError;
};

// "scripts/<tool>-adapter.mjs"; any tool but codex, cursor and opencode runs
// the Claude Code adapter.
std::string_view adapter_script(std::string_view tool);

// node (an absolute path found on PATH) running the tool's script from the
// scripts folder, in that folder, with standard input and output piped and
// CLAUDECODE taken out of its environment. Throws AdapterStartError when node
// is not on PATH.
platform::ProcessSpec adapter_command(const std::filesystem::path& scripts_dir, std::string_view tool);

// The adapter process started, or AdapterStartError with "Não foi possível
// abrir o adaptador Node: " and the system's reason.
platform::ChildProcess adapter_spawn(const platform::ProcessSpec& launch);

// Gives the adapter the bounded time to end by itself, kills its process tree
// otherwise, and then ends what is left of its launch: a tool the adapter
// started must not outlive it.
void adapter_process_stop(platform::ChildProcess& child, platform::StopTiming timing);

}  // namespace kestrova::orchestrator
