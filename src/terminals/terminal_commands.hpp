#pragma once

#include <memory>
#include <vector>

#include "app/commands/command.hpp"
#include "terminals/launch_services.hpp"

namespace kestrova::terminals {

// The terminal_* commands and default_directory. A terminal of a configured
// agent asks the managed CoordinatorView, when there is one, for its agent.
std::vector<app::CommandSpec> terminal_commands(std::shared_ptr<const LaunchServices> services);

}  // namespace kestrova::terminals
