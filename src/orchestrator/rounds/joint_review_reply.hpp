#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// A reply to a task of a joint round: a reviewer's verdict, a tester's
// conclusion or the developer's correction. With the Coordinator locked.
namespace kestrova::orchestrator {

// The task's group exists when this is called; a paused link of the group
// ends the round, and replies of instances the round did not ask are dropped.
void joint_review_reply(CoordinatorLock& lock, const std::string& instance_id, FlowTask task, const std::string& reply,
                        const std::string& diff);

}  // namespace kestrova::orchestrator
