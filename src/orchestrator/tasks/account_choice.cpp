/*
 * Parks a task its account cannot run until the user picks another account, and carries out that
 * pick. An offer puts the task at the head of the session's queue and keeps its id in
 * pending_account_choice, which tells the other functions that a choice is open. A pick is checked
 * against the configured choices and handed to switch_session_account, which moves the queue,
 * parked task included, to the new session. If the parked task leaves the queue some other way,
 * the choice is dropped and the queue pumped.
 */
#include "orchestrator/tasks/account_choice.hpp"

#include <algorithm>

#include "accounts/account_state.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/account_switch.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

// With choices A, B and C, the session on A and B exhausted, the result is just C. Any login state
// except `no` passes, so an account whose login is not known yet is still offered.
std::vector<records::PoolAccount> account_choices_usable(CoordinatorState& state, const std::string& instance_id) {
    const CoordinatedSession* session = session_lookup(state, instance_id);
    const records::AgentConfig* config = agent_config_find(state, instance_id);
    if (!session || !config) return {};
    std::vector<records::PoolAccount> usable;
    // An account known to be logged out would only refuse the task again.
    for (const auto& account : config->account_choices)
        if (!account.dir.empty() && account.dir != session->account && !accounts::account_is_exhausted(account.dir) &&
            accounts::account_states().login(account.dir) != accounts::LoginState::no)
            usable.push_back(account);
    return usable;
}

// The caller must have taken the task out of the session and seen a usable account under the same
// lock: with no choices this returns early and the task passed by value ends here.
void account_choice_offer(CoordinatorLock& lock, const std::string& instance_id, FlowTask task,
                          std::string_view reason) {
    const std::vector<records::PoolAccount> choices = account_choices_usable(lock.state(), instance_id);
    if (choices.empty()) return;
    CoordinatedSession& session = *session_lookup(lock.state(), instance_id);
    // The chat id and the task id are read before the move into the queue; the event at the end
    // still needs the chat id.
    const std::optional<std::string> chat = task.chat_id;
    session.pending_account_choice = task.id;
    session.queue.push_front(std::move(task));
    const std::string current = session.account;
    const std::string label = previous_account_label(*agent_config_find(lock.state(), instance_id), current, false);
    agent_state_set(lock, instance_id, records::AgentState::idle);
    agent_event_emit(lock, "diagnostic", instance_id, std::nullopt,
                     {{"text", std::string(reason) + " na conta " + label +
                                   ". A tarefa ficou em espera: escolha outra conta para continuar ou pare a "
                                   "instância."}});
    nlohmann::json offered = nlohmann::json::array();
    for (const auto& account : choices) offered.push_back({{"dir", account.dir}, {"name", account.name}});
    agent_event_emit(lock, "account_choice", instance_id, std::nullopt,
                     {{"account", current},
                      {"reason", std::string(reason)},
                      {"chatId", chat ? nlohmann::json(*chat) : nlohmann::json()},
                      {"choices", std::move(offered)}});
}

// While the waiting id is still in the queue the choice stands and nothing is emitted. The id is
// reset before the pump, which therefore meets a session with no open choice.
void account_choice_clear_stale(CoordinatorLock& lock, const std::string& instance_id) {
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session || !session->pending_account_choice) return;
    const std::string waiting = *session->pending_account_choice;
    if (std::ranges::any_of(session->queue, [&](const FlowTask& task) { return task.id == waiting; })) return;
    session->pending_account_choice.reset();
    agent_event_emit(lock, "account_choice_cleared", instance_id, std::nullopt, nlohmann::json::object());
    session_pump(lock, instance_id);
}

// True means the session was restarted, false that there was nothing to do, and a string is the
// refusal to show.
std::variant<bool, std::string> switch_account(CoordinatorLock& lock, const std::string& instance_id,
                                               const std::string& folder) {
    const records::AgentConfig* config = agent_config_find(lock.state(), instance_id);
    if (!config) return std::string("Instância não configurada.");
    auto chosen = std::ranges::find(config->account_choices, folder, &records::PoolAccount::dir);
    if (chosen == config->account_choices.end()) return std::string("Conta não encontrada para esta ferramenta.");
    const records::PoolAccount account = *chosen;
    const CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session || session->closed()) return false;
    // Read now because the switch replaces the session record; `session` must not be used after
    // it.
    const bool waiting = session->pending_account_choice.has_value();
    // Picking the current account does nothing, unless a task is parked: then the session restarts
    // on the same folder and takes the task along.
    if (folder == session->account && !waiting) return false;
    // A switch closes the adapter, which would cut off a running task, an automatic turn or
    // background tasks.
    if (folder != session->account && !waiting &&
        (session->current_task || session->auto_turn || !session->background_tasks.empty()))
        return std::string("Espere a tarefa atual terminar para trocar de conta.");

    const auto switched = switch_session_account(lock, instance_id, account);
    if (!switched) return std::string("Não foi possível abrir a sessão na outra conta.");
    const std::string conversation =
        switched->carried ? ", com a mesma conversa" : " (nova conversa: o histórico não pôde ser levado)";
    agent_event_emit(
        lock, "diagnostic", instance_id, std::nullopt,
        {{"text", "Conta trocada: " + switched->previous_label + " → " + accounts::pool_account_label(account) +
                      conversation + (waiting ? "; a tarefa em espera continua" : "") + "."}});
    return true;
}

}  // namespace kestrova::orchestrator
