#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::orchestrator {

// The agent_*, chat_stop and worktree_* commands, over the managed Coordinator.
std::vector<app::CommandSpec> agent_commands();

}  // namespace kestrova::orchestrator
