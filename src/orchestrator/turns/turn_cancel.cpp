/*
 * Cancels a running turn in two stages. cancel_current_turn sends the interrupt and sets
 * turn_cancelled, leaving the task in the session; the turn then ends either through
 * turn_result_handle, when the adapter answers, or through turn_stop_watchdog, when the delay runs
 * out first. Both paths take current_task out of the session under the lock and close it with
 * turn_cancel_finish, so the one that comes second finds no matching task. chat_stop_all applies
 * the same cancel to the sessions working for one chat.
 */
#include "orchestrator/turns/turn_cancel.hpp"

#include <algorithm>

#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/adapters/payload_members.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/tasks/account_choice.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/flow_report.hpp"

namespace kestrova::orchestrator {

namespace {

using records::AgentState;

// Starts a thread that sleeps without holding the lock and takes it again to run the watchdog. The
// shared pointer keeps the Coordinator alive meanwhile, and the token and task id are copies,
// because the session may have been replaced by the time the thread wakes. The return value is the
// refusal when the thread cannot start.
std::optional<std::string> arm_watchdog(Coordinator& coordinator, const std::string& instance_id,
                                        const std::string& token, const std::optional<std::string>& task_id) {
    return coordinator.threads().start([coordinator = coordinator.shared_from_this(), instance_id, token, task_id] {
        // An interrupted sleep ends the thread with nothing done.
        if (!coordinator->threads().sleep_for(coordinator->env().watchdog_delay)) return;
        if (auto lock = coordinator->lock()) turn_stop_watchdog(*lock, instance_id, token, task_id);
    });
}

// Tells whether the session is still in the turn the watchdog was armed for. If t1 was cancelled
// and t2 is now running, the ids differ and the answer is no. A watchdog armed without a task id
// matches just an auto turn with no current task.
bool watchdog_applies(const CoordinatedSession& session, const std::string& token,
                      const std::optional<std::string>& task_id) {
    if (session.token != token || !session.turn_cancelled || session.closed()) return false;
    if (session.current_task) return task_id == session.current_task->id;
    return !task_id && session.auto_turn;
}

}  // namespace

std::optional<std::string> cancel_current_turn(CoordinatorLock& lock, const std::string& instance_id) {
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session || session->closed()) return "Sessão coordenada não está aberta.";
    if (!session->current_task && !session->auto_turn) return "Não há turno em andamento para cancelar.";
    // The first call's interrupt and watchdog still stand, so a repeated call counts as a success
    // and sends nothing.
    if (session->turn_cancelled) return std::nullopt;
    const std::optional<std::string> task_id =
        session->current_task ? std::optional(session->current_task->id) : std::nullopt;
    // Armed before the interrupt goes, so that a watchdog that cannot start
    // refuses with nothing sent; one armed for an interrupt that then fails
    // finds no cancel under way and does nothing.
    if (auto refused = arm_watchdog(lock.coordinator(), instance_id, session->token, task_id)) return refused;
    if (auto error = adapter_send_json(session->commands, {{"type", "interrupt"}})) return error;
    // Set after the interrupt was accepted: turn_result_handle treats the next result as cancelled
    // because of this flag, so a failed send must leave it false.
    session->turn_cancelled = true;
    session->approvals.clear();
    const char* message = session->queue.empty() ? "Cancelando o turno atual…"
                                                 : "Cancelando o turno atual… a mensagem na fila segue em seguida.";
    agent_event_emit(lock, "turn_cancelling", instance_id, std::nullopt, {{"message", message}});
    return std::nullopt;
}

ChatStopResult chat_stop_all(CoordinatorLock& lock, const std::string& chat_id) {
    ChatStopResult result;
    std::vector<std::string> ids;
    // The loop below can replace session records, so it goes over a copy of the ids and looks each
    // one up again.
    for (const auto& [id, session] : lock->sessions) ids.push_back(id);
    for (const auto& id : ids) {
        // An earlier pass may have replaced or removed this record.
        const auto found = lock->sessions.find(id);
        if (found == lock->sessions.end()) continue;
        CoordinatedSession& session = found->second;
        const auto queued = session.queue.size();
        // A task with no chat id never equals chat_id, so work that came from elsewhere stays
        // queued.
        std::erase_if(session.queue, [&](const FlowTask& task) { return task.chat_id == chat_id; });
        const bool queue_shortened = session.queue.size() < queued;
        bool cancelled = false;
        if (session.current_task && session.current_task->chat_id == chat_id) {
            const std::string task_id = session.current_task->id;
            // cancel_current_turn answers nothing on success, hence the negation. A turn already
            // being cancelled also counts, so stopping the chat twice lists the task both times.
            cancelled = !cancel_current_turn(lock, id);
            if (cancelled) result.tasks.push_back(task_id);
        } else if (!session.current_task && session.auto_turn && session.auto_turn_chat == chat_id) {
            // The auto turn is cut off from the chat even if the cancel is then refused, so a
            // second call for this chat no longer matches it.
            session.auto_turn_chat.reset();
            cancelled = !cancel_current_turn(lock, id);
        }
        if (queue_shortened || cancelled) result.agents.push_back(id);
        // May replace the session record, so it comes last.
        if (queue_shortened) account_choice_clear_stale(lock, id);
    }
    return result;
}

// The caller has already taken the task out of the session. turn_result_handle passes the
// adapter's payload, while the watchdog passes an empty object, which gives an empty text. Both
// callers run flow_finish_report afterwards, so the flow is just marked here.
void turn_cancel_finish(CoordinatorLock& lock, const std::string& instance_id, FlowTask task,
                        const nlohmann::json& payload) {
    nlohmann::json text = member_or_null(payload, "text");
    if (!text.is_string()) text = "";
    agent_state_set(lock, instance_id, AgentState::idle);
    agent_event_emit(lock, "result", instance_id, task.link_id,
                     {{"text", text},
                      {"error", false},
                      {"cancelled", true},
                      {"errors", nlohmann::json::array()},
                      {"usage", member_or_null(payload, "usage")},
                      {"costUsd", member_or_null(payload, "costUsd")},
                      {"rootId", task.root_id},
                      {"schedule", task.schedule_id ? nlohmann::json(*task.schedule_id) : nlohmann::json()}});
    if (task.chat_id)
        agent_event_emit(lock, "chat_reply", instance_id, std::nullopt,
                         {{"chatId", *task.chat_id},
                          {"taskId", task.id},
                          {"text", text},
                          {"error", false},
                          {"cancelled", true},
                          {"errors", nlohmann::json::array()}});
    const std::string message = agent_display_name(lock.state(), instance_id) + " teve o turno cancelado pelo usuário.";
    if (task.group) flow_cancel(lock, task.group->id, message);
    joint_flows_cancel_for_instance(lock, instance_id);
    // The flow may be gone from the map already, so it is looked up and not assumed.
    if (auto flow = lock->flows.find(task.root_id); flow != lock->flows.end()) flow->second.interrupted = true;
    agent_event_emit(lock, "turn_cancelled", instance_id, std::nullopt,
                     {{"rootId", task.root_id},
                      {"message",
                       "Turno cancelado. A sessão continua aberta com o contexto da conversa; envie a correção ou "
                       "continuação."}});
}

// Everything is checked again under the new hold of the lock, since the turn may have ended or the
// session changed during the delay. The order then is: empty the old session, close its task, end
// its adapter, start the new one, give the queue back.
void turn_stop_watchdog(CoordinatorLock& lock, const std::string& instance_id, const std::string& token,
                        const std::optional<std::string>& task_id) {
    const records::AgentConfig* configured = agent_config_find(lock.state(), instance_id);
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!configured || !session || !watchdog_applies(*session, token, task_id)) return;
    // Copied, because the steps below change the state this pointer leads into.
    const records::AgentConfig config = *configured;

    // Task and queue leave the record before the adapter is closed: the task is closed here as
    // cancelled, and the waiting tasks outlive the old session.
    std::optional<FlowTask> task = std::exchange(session->current_task, std::nullopt);
    std::deque<FlowTask> waiting = std::exchange(session->queue, {});
    session->turn_cancelled = false;
    session->auto_turn = false;
    session->approvals.clear();
    if (task)
        turn_cancel_finish(lock, instance_id, std::move(*task), nlohmann::json::object());
    else
        agent_state_set(lock, instance_id, AgentState::idle);

    // Extracting the node frees the instance's key for the new record, while `old` stays valid
    // until the function returns. The spawn below still reads its account, isolation and
    // conversation id.
    auto node = lock->sessions.extract(instance_id);
    CoordinatedSession& old = node.mapped();
    // Taken before the close, so the list does not depend on what closing does to the record. Each
    // of these processes ended with the adapter and needs its own notice.
    const std::set<std::string> background = old.background_tasks;
    session_adapter_close(lock, old);
    for (const auto& id : background)
        agent_event_emit(lock, "bg_task_done", instance_id, std::nullopt,
                         {{"taskId", id},
                          {"status", "stopped"},
                          {"summary", "A CLI foi reiniciada para parar o turno e o processo terminou junto."}});

    if (auto error = spawn_adapter_session(lock, instance_id, config, old.isolated, old.account, old.conversation_id)) {
        const std::string message = "O turno não parou e a sessão não pôde ser reaberta: " + *error;
        // The waiting tasks go with the session; their flows end as interrupted.
        for (const auto& lost : waiting) task_flow_interrupt(lock.state(), lost, message);
        agent_state_set(lock, instance_id, AgentState::error);
        agent_event_emit(lock, "error", instance_id, std::nullopt, {{"message", message}});
        flow_finish_report(lock);
        return;
    }
    // The new session has its own record, so it is looked up again; `session` pointed to the one
    // extracted above.
    if (CoordinatedSession* restarted = session_lookup(lock.state(), instance_id))
        restarted->queue = std::move(waiting);
    flow_finish_report(lock);
    agent_event_emit(
        lock, "diagnostic", instance_id, std::nullopt,
        {{"text", "O turno não parou a tempo: a CLI foi encerrada e a sessão reaberta na mesma conversa."}});
}

}  // namespace kestrova::orchestrator
