/*
 * Stores usage readings and decides what follows when an account hits its limit or loses its
 * login. Both take-over functions mark the account first, then try to rotate within the pool, and
 * failing that park the task for the user's choice; false leaves the failure to the caller. Before
 * a rotation the task goes back into the queue, because the switch carries the queue to the new
 * session and not the current task.
 */
#include "orchestrator/tasks/account_limits.hpp"

#include "accounts/account_pool.hpp"
#include "accounts/account_state.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/account_choice.hpp"
#include "orchestrator/tasks/account_switch.hpp"

namespace kestrova::orchestrator {

namespace {

std::string_view rotation_reason(bool login) { return login ? "conta sem login" : "limite atingido"; }
std::string_view choice_reason(bool login) { return login ? "Conta sem login" : "Limite atingido"; }

void account_mark(const std::string& dir, bool login) {
    if (login)
        accounts::account_mark_no_login(dir);
    else
        accounts::account_mark_limited(dir);
}

// The rotating instance's configuration, when it has a session.
const records::AgentConfig* rotating_config(CoordinatorLock& lock, const std::string& instance_id) {
    const records::AgentConfig* config = agent_config_find(lock.state(), instance_id);
    // A non-empty account ties the instance to that account, so it does not rotate. A null result
    // also covers a missing session, which lets callers use session_lookup afterwards without a
    // check.
    if (!config || !config->account.empty() || !session_lookup(lock.state(), instance_id)) return nullptr;
    return config;
}

}  // namespace

void account_limits_record(CoordinatorLock& lock, const std::string& instance_id, const nlohmann::json& reading,
                           bool limits_event) {
    if (!reading.is_object()) return;
    const CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    std::string tool = agent_tool_of(lock.state(), instance_id);
    // Stored by account folder, so it is kept even when the instance has no known tool and the
    // function stops below.
    if (session) accounts::account_usage_store(session->account, reading);
    // A reading under no tool would stand for every unconfigured instance at
    // once (a background worker is none).
    if (tool.empty()) return;
    // One reading per tool: a later one replaces it, whichever instance it came from.
    lock->limits[tool] = reading;
    // Just a "limits" event that arrives during a running task reaches a flow, found by the root
    // id of that task; a flow already gone is skipped.
    if (!limits_event || !session || !session->current_task) return;
    if (auto flow = lock->flows.find(session->current_task->root_id); flow != lock->flows.end())
        flow_start_snapshot(flow->second, tool, reading);
}

bool account_rotation_available(CoordinatorLock& lock, const std::string& instance_id) {
    const records::AgentConfig* config = rotating_config(lock, instance_id);
    if (!config) return false;
    const CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    return accounts::pool_account_pick(config->account_pool, session->account).has_value();
}

// Picks the account itself rather than taking one from account_rotation_available, so the two
// agree only while the lock is held between them. Afterwards earlier pointers to the session are
// invalid.
bool session_rotate_account(CoordinatorLock& lock, const std::string& instance_id, std::string_view reason) {
    const records::AgentConfig* config = rotating_config(lock, instance_id);
    if (!config || config->account_pool.empty()) return false;
    const auto account =
        accounts::pool_account_pick(config->account_pool, session_lookup(lock.state(), instance_id)->account);
    if (!account) return false;
    if (auto switched = switch_session_account(lock, instance_id, *account)) {
        const std::string conversation =
            switched->carried ? " com a mesma conversa" : " (nova conversa: o histórico não pôde ser levado)";
        agent_event_emit(
            lock, "diagnostic", instance_id, std::nullopt,
            {{"text", "Rodízio de contas: " + std::string(reason) + " na conta " + switched->previous_label +
                          "; continuando na conta " + accounts::pool_account_label(*account) + conversation + "."}});
    }
    // True even when the switch failed: switch_session_account has then reported the error and
    // ended the queued tasks, so the caller has nothing left to handle.
    return true;
}

bool account_error_take_over(CoordinatorLock& lock, const std::string& instance_id, bool login) {
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session) return false;
    account_mark(session->account, login);
    if (account_rotation_available(lock, instance_id)) {
        // The error may arrive with no task running; then just the waiting queue moves. A running
        // task A ahead of a queue of B and C gives A, B, C, so it is the first to go on.
        if (session->current_task) {
            session->queue.push_front(std::move(*session->current_task));
            // A moved-from optional still holds a value, so without the reset the session would
            // seem to be running an emptied task.
            session->current_task.reset();
        }
        session_rotate_account(lock, instance_id, rotation_reason(login));
        return true;
    }
    // Both conditions are tested before the task is moved, so on false it is still the session's
    // current task and the caller can end it normally.
    if (!session->current_task || account_choices_usable(lock.state(), instance_id).empty()) return false;
    FlowTask task = std::move(*session->current_task);
    session->current_task.reset();
    account_choice_offer(lock, instance_id, std::move(task), choice_reason(login));
    return true;
}

bool account_result_take_over(CoordinatorLock& lock, const std::string& instance_id, FlowTask& task, bool login) {
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session) return false;
    // Marked before any early return, so the account's state is recorded even when the failure is
    // not taken over.
    account_mark(session->account, login);
    // A restart would end the background tasks still running.
    if (!session->background_tasks.empty()) return false;
    if (account_rotation_available(lock, instance_id)) {
        session->queue.push_front(std::move(task));
        session_rotate_account(lock, instance_id, rotation_reason(login));
        return true;
    }
    // Tested before the move, because account_choice_offer would drop the task if there were no
    // account to offer.
    if (account_choices_usable(lock.state(), instance_id).empty()) return false;
    account_choice_offer(lock, instance_id, std::move(task), choice_reason(login));
    return true;
}

}  // namespace kestrova::orchestrator
