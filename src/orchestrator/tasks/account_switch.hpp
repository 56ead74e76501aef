#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"
#include "records/accounts.hpp"

// Moving a running coordinated session to another account folder of its
// tool, with its conversation and its waiting tasks. With the Coordinator
// locked; the session record is replaced, so callers look it up again.
namespace kestrova::orchestrator {

struct AccountSwitched {
    std::string previous_label;
    bool carried = false;  // the new session continues the same conversation
};

// Nothing when the instance is not configured or has no session (nothing
// changes then), or when the new adapter did not start: that is reported with
// "Troca de conta falhou: …", the state error, and the flows of the dropped
// work end as interrupted.
std::optional<AccountSwitched> switch_session_account(CoordinatorLock& lock, const std::string& instance_id,
                                                      const records::PoolAccount& account);

// How a switch names the account a session ran on: its accountChoices entry,
// else its accountPool entry, else "atual" or, for the tool's default
// account, "padrão da CLI".
std::string previous_account_label(const records::AgentConfig& config, const std::string& dir, bool pool_too);

}  // namespace kestrova::orchestrator
