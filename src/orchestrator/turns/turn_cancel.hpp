#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orchestrator/coordinator/coordinator.hpp"

// Stopping the turn an agent is running, and the watchdog that restarts an
// adapter whose turn does not stop. All with the Coordinator locked.
namespace kestrova::orchestrator {

// Sends "interrupt", arms the watchdog and tells the page; a second call for
// the same turn does nothing. The failure sentence when nothing can be cancelled.
std::optional<std::string> cancel_current_turn(CoordinatorLock& lock, const std::string& instance_id);

struct ChatStopResult {
    std::vector<std::string> agents;  // instances where something was stopped
    std::vector<std::string> tasks;   // running tasks whose turn was cancelled
};

// Drops the chat's queued tasks everywhere and cancels the turns that answer it.
ChatStopResult chat_stop_all(CoordinatorLock& lock, const std::string& chat_id);

// Runs when the watchdog's delay after an interrupt has passed. When the same
// adapter is still running the same cancelled turn, the task is closed as
// cancelled, the adapter is ended and a new one resumes the same conversation
// with the waiting tasks kept.
void turn_stop_watchdog(CoordinatorLock& lock, const std::string& instance_id, const std::string& token,
                        const std::optional<std::string>& task_id);

// Closes a task whose turn was cancelled: a cancelled result (and chat reply)
// and the turn_cancelled notice; the session goes back to idle.
void turn_cancel_finish(CoordinatorLock& lock, const std::string& instance_id, FlowTask task,
                        const nlohmann::json& payload);

}  // namespace kestrova::orchestrator
