#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/user_error.hpp"

// The agent command-line tools the program runs ("claude", "codex",
// "opencode", "cursor"), all found by one rule: the user's own install
// first, then the copy the program ships in its scripts folder.
namespace kestrova::app {

// No copy of the tool anywhere: the message names it and says how to install it.
class ToolMissing : public UserError {
public:
    using UserError::UserError;
};

// The tool's program: the places its own installer uses under the home (or
// data) folder, then the absolute PATH entries, then the pinned copy below
// `scripts_dir` (the folder that holds "scripts/"). Only executable regular
// files count, also behind links. nullopt when none does, or for another name.
std::optional<std::filesystem::path> tool_program_find(std::string_view tool, const std::filesystem::path& scripts_dir);
// The same below the program's scripts folder.
std::optional<std::filesystem::path> tool_program_find(std::string_view tool);

// The found program, or throws ToolMissing.
std::filesystem::path tool_program(std::string_view tool);

// The found program as text, else its bare name ("cursor-agent" for
// "cursor"), for an adapter that reports a missing tool itself.
std::string find_tool_executable(std::string_view tool);

// The arguments that start the found program. A Node script (the pinned Codex
// is one) runs under the node the adapters run under, whatever its first line
// asks of PATH. Throws ToolMissing.
std::vector<std::string> tool_command(std::string_view tool);

// The Portuguese sentence that the tool is missing and how to install it.
std::string tool_missing_text(std::string_view tool);

// The name the interface shows for the tool ("Claude Code"); the name itself
// for another.
std::string_view tool_label(std::string_view tool);

// "O <label> respondeu com erro: <detail>": the detail is what the tool said,
// as it is when it is already Portuguese; a connection it could not make is
// explained first, with what to check, its own words after "Mensagem do <label>:".
std::string tool_failure_text(std::string_view tool, std::string_view said);

// The node that runs the adapters and tool servers: the first on PATH.
std::optional<std::filesystem::path> node_program();

}  // namespace kestrova::app
