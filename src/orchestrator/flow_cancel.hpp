#pragma once

#include <string>

#include "orchestrator/coordinator.hpp"

// Ends a joint review or test round that cannot go on. With the Coordinator locked.
namespace kestrova::orchestrator {

// Drops the group and its waiting tasks, tells its reviewers and testers that
// the round stopped and its developer what to do, then lets the developer's
// other work go on. Nothing happens for an unknown group.
void flow_cancel(CoordinatorLock& lock, const std::string& group_id, const std::string& reason);

}  // namespace kestrova::orchestrator
