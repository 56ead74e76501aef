#pragma once

#include <string>
#include <vector>

#include "accounts/account_tool.hpp"

// The Cursor CLI, cursor-agent: whether it is installed and one run of it.
// Where it is found is the one tool lookup's (app/tool_programs.hpp).
namespace kestrova::accounts {

bool cursor_cli_installed();

// Runs the program with the arguments, input from the null device, both
// output streams read whole, environment and folder unchanged, no time limit.
// It runs in its own session and the exit clean-up ends its whole group.
// Throws app::ToolMissing when it is not installed, UserError "Não foi
// possível executar o Cursor CLI: <reason>" when it cannot start.
ToolRun cursor_cli_run(const std::vector<std::string>& args);

}  // namespace kestrova::accounts
