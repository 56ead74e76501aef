#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "accounts/account_tool.hpp"

// The Cursor CLI, cursor-agent: where it is installed and one run of it.
namespace kestrova::accounts {

// Where the program may be, in order: the installer's copy in the data home
// ("cursor-agent/cursor-agent"), ~/.local/bin/cursor-agent (the installer's
// link), then "cursor-agent" in each absolute PATH folder.
std::vector<std::filesystem::path> cursor_agent_candidates();

// The first candidate that is an executable regular file (links followed),
// else the bare name, which the system then looks up itself.
std::string cursor_agent_program();

// Whether some candidate is an executable regular file.
bool cursor_cli_installed();

// Runs the program with the arguments, input from the null device, both
// output streams read whole, environment and folder unchanged, no time limit.
// It runs in its own session and the exit clean-up ends its whole group.
// Throws UserError "Não foi possível executar o Cursor CLI: <reason>".
ToolRun cursor_cli_run(const std::vector<std::string>& args);

}  // namespace kestrova::accounts
