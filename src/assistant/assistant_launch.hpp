#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

// What an assistant adapter is started with: its init message, with the
// system prompt and the workspace tool server entry.
namespace kestrova::assistant {

// The tool server's name; its tools reach the model as mcp__<name>__<tool>.
inline constexpr const char* kWorkspaceServer = "kestrova-workspace";

// The eight paragraphs the assistant is told, joined by "\n".
std::string assistant_system_prompt();

struct WorkspaceServerAddress {
    std::uint16_t port = 0;
    std::string token;  // bound to the workspace; handed over in the server's environment
};

// {name, command "node", args [script, --control, 127.0.0.1:<port>,
// --workspace, <id>], env {KESTROVA_BRIDGE_TOKEN}}.
nlohmann::json workspace_server_entry(const std::filesystem::path& scripts_dir, const WorkspaceServerAddress& bridge,
                                      const std::string& workspace);

// The first line written to the adapter.
nlohmann::json assistant_init_message(const std::string& cwd, const std::string& cli, const std::string& model,
                                      nlohmann::json server_entry);

// Whether an approval request names a tool of the workspace tool server;
// every other tool (built-in, another server's, none) is refused.
bool assistant_tool_allowed(const nlohmann::json& payload);

}  // namespace kestrova::assistant
