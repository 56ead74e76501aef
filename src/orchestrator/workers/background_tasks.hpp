#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// The commands the agent's tool runs in the background, and the workers: one
// sent there from the running turn, one stopped. With the Coordinator locked;
// each answers the refusal sentence, or nothing once its work is done or its
// line is on the adapter's channel.
namespace kestrova::orchestrator {

// agent_background: asks the adapter to move the running turn's command to
// the background; the adapter reports what follows.
std::optional<std::string> turn_to_background(CoordinatorLock& lock, const std::string& instance_id);

// agent_task_stop: a worker of the instance ends as stopped, as if its
// adapter had closed; any other id goes to the instance's adapter, which
// knows its own background tasks.
std::optional<std::string> background_task_stop(CoordinatorLock& lock, const std::string& instance_id,
                                                const std::string& task_id);

}  // namespace kestrova::orchestrator
