#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::assistant {

// The assistant_* commands.
std::vector<app::CommandSpec> assistant_commands();

}  // namespace kestrova::assistant
