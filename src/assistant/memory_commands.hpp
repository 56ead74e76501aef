#pragma once

#include <memory>
#include <vector>

#include "app/commands/command.hpp"
#include "assistant/memory_supervisor.hpp"

namespace kestrova::assistant {

// The memory_* commands: ai-memory's setup, server, settings and overview; a
// server started without a user manager is the supervisor's.
std::vector<app::CommandSpec> memory_commands(std::shared_ptr<MemorySupervisor> supervisor);

}  // namespace kestrova::assistant
