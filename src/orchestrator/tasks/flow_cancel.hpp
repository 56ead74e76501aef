#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// Ends a joint review or test round that cannot go on. With the Coordinator locked.
namespace kestrova::orchestrator {

// Drops the group and its waiting tasks, tells its reviewers and testers that
// the round stopped and its developer what to do, then lets the developer's
// other work go on. Nothing happens for an unknown group.
void flow_cancel(CoordinatorLock& lock, const std::string& group_id, const std::string& reason);

// Cancels every round the instance takes part in (as developer, reviewer or
// tester): it ended, failed or stopped, and no partial approval may pass.
void joint_flows_cancel_for_instance(CoordinatorLock& lock, const std::string& instance_id);

// A flow that cannot go on: the task's joint round is cancelled with the
// message, or, for a task of no round, "needs_attention" goes to the instance.
void flag_needs_attention(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                          const std::string& message);

}  // namespace kestrova::orchestrator
