#pragma once

#include <functional>
#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::app {

// The shell's own commands: the onboarding marker and the self-update.
// `exit_cleanup` runs before an update replaces the program.
std::vector<CommandSpec> app_commands(std::function<void(const AppHandle&)> exit_cleanup);

}  // namespace kestrova::app
