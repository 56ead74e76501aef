#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orchestrator/coordinator/coordinator.hpp"
#include "records/accounts.hpp"

// The user's account choice: a task waiting for it, and the switch the user
// asks for (agent_switch_account). With the Coordinator locked.
namespace kestrova::orchestrator {

// The accounts of the tool the session could go on with: not its own, not
// exhausted, in the page's order.
std::vector<records::PoolAccount> account_choices_usable(CoordinatorState& state, const std::string& instance_id);

// The task waits first in the queue until the user chooses an account; the
// page is asked with "account_choice".
void account_choice_offer(CoordinatorLock& lock, const std::string& instance_id, FlowTask task,
                          std::string_view reason);

// Forgets a choice whose waiting task has left the queue, and pumps it.
void account_choice_clear_stale(CoordinatorLock& lock, const std::string& instance_id);

// Puts the instance on one of its tool's accounts: whether its session was
// restarted on it now, or the refusal sentence. A refusal changes nothing.
std::variant<bool, std::string> switch_account(CoordinatorLock& lock, const std::string& instance_id,
                                               const std::string& folder);

}  // namespace kestrova::orchestrator
