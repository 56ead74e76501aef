#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "orchestrator/coordinator/coordinator.hpp"

// Usage readings, and what a session does when its account hits its usage
// limit or loses its login: it moves to another account of its pool, or its
// task waits for the user to choose one. With the Coordinator locked.
namespace kestrova::orchestrator {

inline constexpr std::string_view kNearLimit = "uso perto do limite";

// Keeps the reading for the account table and under the instance's tool (an
// unconfigured session, a background worker, uses its own tool); a reading
// of a "limits" event is also the first of its tool in the running flow.
void account_limits_record(CoordinatorLock& lock, const std::string& instance_id, const nlohmann::json& reading,
                           bool limits_event);

// An "error" event that names a lost login (`login`) or a usage limit: the
// running task goes to another account or waits for the user's choice.
// Whether the failure was taken over; the session record may be replaced.
bool account_error_take_over(CoordinatorLock& lock, const std::string& instance_id, bool login);

// The same for a failed turn whose task is already out of the session; the
// task is moved from only when the failure was taken over.
bool account_result_take_over(CoordinatorLock& lock, const std::string& instance_id, FlowTask& task, bool login);

// The instance rotates through its pool and another pool account is usable.
bool account_rotation_available(CoordinatorLock& lock, const std::string& instance_id);

// Moves the session to the next pool account and says so; whether an account
// was picked (also when the new adapter then failed to start).
bool session_rotate_account(CoordinatorLock& lock, const std::string& instance_id, std::string_view reason);

}  // namespace kestrova::orchestrator
