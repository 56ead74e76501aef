#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// What follows an agent's successful reply in a multi-agent flow. With the
// Coordinator locked.
namespace kestrova::orchestrator {

// Confirms a memory record, checks a developer's delivery marker, then hands
// the work on along the instance's links. `diff` is the task's folder diff
// ("" when none was taken). Every problem becomes an event.
void flow_step_after_result(CoordinatorLock& lock, const std::string& instance_id, FlowTask task,
                            const std::string& reply, const std::string& diff);

}  // namespace kestrova::orchestrator
