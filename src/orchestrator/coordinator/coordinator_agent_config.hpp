#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

namespace kestrova::orchestrator {

// A copy of the configured agent with exactly this id, taken under the lock;
// nothing when there is none or the lock was abandoned.
std::optional<records::AgentConfig> coordinator_agent_config(Coordinator& coordinator, const std::string& instance_id);

}  // namespace kestrova::orchestrator
