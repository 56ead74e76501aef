#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "orchestrator/coordinator/coordinator.hpp"

// Where everything an adapter reports reaches the Coordinator, one event at a
// time, under its lock.
namespace kestrova::orchestrator {

// Drops the event when the instance has no session or the token is not the
// running adapter's (a replaced or closed adapter). Otherwise it keeps the
// session's bookkeeping (ready, state, conversation, approvals, the end of a
// turn, the end of the session) and passes the event to the page with
// kind = type; "ready" and "limits" are not passed on. `diff` is the folder
// diff of a successful result, empty otherwise.
void adapter_event_handle(CoordinatorLock& lock, const std::string& instance_id, const std::string& token,
                          const std::string& type, nlohmann::json payload, const std::string& diff);

}  // namespace kestrova::orchestrator
