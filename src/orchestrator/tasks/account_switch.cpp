/*
 * Restarts an instance's session on another account folder under the same instance id. The old
 * record is taken out of the session map, its queue set aside and its adapter closed; then the
 * conversation is carried over if possible, and a new session is spawned and given the queue. If
 * the spawn fails, the tasks set aside are ended as interrupted instead.
 */
#include "orchestrator/tasks/account_switch.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "accounts/account_carry.hpp"
#include "accounts/account_state.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/flow_report.hpp"

namespace kestrova::orchestrator {

namespace {

// The pointer leads into the caller's vector and is valid only as long as that vector is
// unchanged.
const records::PoolAccount* account_with_dir(const std::vector<records::PoolAccount>& accounts,
                                             const std::string& dir) {
    auto entry = std::ranges::find(accounts, dir, &records::PoolAccount::dir);
    return entry == accounts.end() ? nullptr : &*entry;
}

// The work the failed switch dropped ends with it: nothing is left waiting
// for an answer that cannot come.
void switch_failed(CoordinatorLock& lock, const std::string& instance_id, const std::deque<FlowTask>& dropped,
                   const std::string& message) {
    agent_state_set(lock, instance_id, records::AgentState::error);
    agent_event_emit(lock, "error", instance_id, std::nullopt, {{"message", message}});
    // These tasks are no longer in any session's queue, so their flows have to be ended from this
    // list. The report comes after the interruptions and cancellations.
    for (const auto& task : dropped) task_flow_interrupt(lock.state(), task, message);
    joint_flows_cancel_for_instance(lock, instance_id);
    flow_finish_report(lock);
}

}  // namespace

// The choices win over the pool when both list the folder. With no entry found, an empty dir gives
// "padrão da CLI" and any other gives "atual".
std::string previous_account_label(const records::AgentConfig& config, const std::string& dir, bool pool_too) {
    const records::PoolAccount* entry = account_with_dir(config.account_choices, dir);
    if (!entry && pool_too) entry = account_with_dir(config.account_pool, dir);
    if (entry) return accounts::pool_account_label(*entry);
    return dir.empty() ? "padrão da CLI" : "atual";
}

std::optional<AccountSwitched> switch_session_account(CoordinatorLock& lock, const std::string& instance_id,
                                                      const records::PoolAccount& account) {
    const records::AgentConfig* configured = agent_config_find(lock.state(), instance_id);
    if (!configured) return std::nullopt;
    // Copied so that the configuration stays usable whatever the calls below do to the
    // coordinator's state.
    const records::AgentConfig config = *configured;
    // Extracting frees the id for the new session, while the node keeps the old record alive, and
    // `old` valid, until this function returns.
    auto node = lock->sessions.extract(instance_id);
    if (!node) return std::nullopt;
    CoordinatedSession& old = node.mapped();
    const std::string previous = old.account;
    std::optional<std::string> conversation = old.conversation_id;
    // Emptied before the adapter closes, so the close finds no waiting tasks in the old record.
    std::deque<FlowTask> queue = std::exchange(old.queue, {});
    session_adapter_close(lock, old);

    bool carried = false;
    if (conversation) {
        carried = accounts::account_carry_session(config.tool, *conversation, previous, account.dir);
        // A conversation that could not be carried must not be resumed in the new folder, so the
        // spawn gets none and starts a fresh one.
        if (!carried) conversation.reset();
    }
    AccountSwitched switched{previous_account_label(config, previous, true), carried};

    if (auto failure = spawn_adapter_session(lock, instance_id, config, false, account.dir, conversation)) {
        switch_failed(lock, instance_id, queue, "Troca de conta falhou: " + *failure);
        return std::nullopt;
    }
    // Handed over only after the spawn succeeded; until then the queue stays here for
    // switch_failed.
    if (CoordinatedSession* fresh = session_lookup(lock.state(), instance_id)) fresh->queue = std::move(queue);
    agent_event_emit(lock, "account_switched", instance_id, std::nullopt,
                     {{"account", account.dir}, {"name", account.name}});
    return switched;
}

}  // namespace kestrova::orchestrator
