#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::assistant {

// The memory_* commands: ai-memory's setup, server, settings and overview.
std::vector<app::CommandSpec> memory_commands();

}  // namespace kestrova::assistant
