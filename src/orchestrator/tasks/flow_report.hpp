#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// The end of a flow: its roots marked interrupted when their session ends,
// and one report per root that no agent works on any more. With the
// Coordinator locked.
namespace kestrova::orchestrator {

// Marks the task's flow interrupted; the first failure reason of a flow stays.
void task_flow_interrupt(CoordinatorState& state, const FlowTask& task, const std::string& reason);

// The same for the session's running and queued tasks.
void session_flows_interrupt(CoordinatorLock& lock, const std::string& instance_id, const std::string& reason);

// Whether no session and no joint round holds a task of the root any more.
bool flow_is_finished(const CoordinatorState& state, const std::string& root_id);

// Takes every finished flow out and emits its "flow_report".
void flow_finish_report(CoordinatorLock& lock);

}  // namespace kestrova::orchestrator
