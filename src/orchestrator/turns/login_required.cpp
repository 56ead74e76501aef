/*
 * Records a missing login in the session and in the account's state, then emits the event that
 * tells the instance about it.
 */
#include "orchestrator/turns/login_required.hpp"

#include "accounts/account_signals.hpp"
#include "accounts/account_state.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"

namespace kestrova::orchestrator {

void login_required_report(CoordinatorLock& lock, const std::string& instance_id, CoordinatedSession& session) {
    // turn_result_handle reads this flag: when it is already set as a failed result arrives, the
    // login counts as missing whatever the reply says, and no second report is made.
    session.login_missing = true;
    accounts::account_mark_no_login(session.account);
    const std::string tool = agent_tool_of(lock.state(), instance_id);
    agent_event_emit(lock, "login_required", instance_id, std::nullopt,
                     {{"tool", tool}, {"account", session.account}, {"message", accounts::login_required_text(tool)}});
}

}  // namespace kestrova::orchestrator
