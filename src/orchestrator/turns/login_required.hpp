#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// A session whose tool says it has no login. With the Coordinator locked.
namespace kestrova::orchestrator {

// Marks the session's account as without login and tells the instance, with
// the sentence to show: "login_required" {tool, account, message}. The
// interface leads the user to Contas from it.
void login_required_report(CoordinatorLock& lock, const std::string& instance_id, CoordinatedSession& session);

}  // namespace kestrova::orchestrator
