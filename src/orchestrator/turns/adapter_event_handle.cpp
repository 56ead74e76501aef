/*
 * Applies one adapter event to its session and to the flows that depend on it, then tells the
 * page. The entry function first matches the token, then either hands the event to a handler that
 * finishes it or updates a field or two and falls through to a shared emit. Automatic turns, which
 * run without a current task, keep their chat in the session between their begin and end events,
 * and a finished background task can supply that chat. Events that leave the session able to work
 * end by pumping its queue, while an ending session is closed to new work before its flows are
 * cancelled.
 */
#include "orchestrator/turns/adapter_event_handle.hpp"

#include "accounts/account_signals.hpp"
#include "orchestrator/adapters/payload_members.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/flow_state.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/tasks/account_limits.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/flow_report.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/turns/login_required.hpp"
#include "orchestrator/turns/turn_result.hpp"

namespace kestrova::orchestrator {

namespace {

using records::AgentState;

// Adds chatId only when there is a chat. A null payload becomes an object first; a payload of
// another non-object type is left as it is.
void add_chat(nlohmann::json& payload, const std::optional<std::string>& chat) {
    if (!chat) return;
    if (payload.is_null()) payload = nlohmann::json::object();
    if (payload.is_object()) payload["chatId"] = *chat;
}

// The chat a streamed event belongs to: the running task's, else the automatic turn's.
std::optional<std::string> streaming_chat(const CoordinatedSession& session) {
    if (session.current_task) return session.current_task->chat_id;
    if (session.auto_turn) return session.auto_turn_chat;
    return std::nullopt;
}

void auto_turn_begin(CoordinatorLock& lock, const std::string& id, CoordinatedSession& session,
                     nlohmann::json payload) {
    // While a task is running, its own turn owns the state and chat, so the event is only passed
    // on and the automatic-turn fields stay untouched.
    if (!session.current_task) {
        session.auto_turn = true;
        // Taken out even when auto_turn_chat is already set, so a later automatic turn can't
        // inherit the chat of an older background task.
        std::optional<std::string> done = std::exchange(session.background_done_chat, std::nullopt);
        if (!session.auto_turn_chat) session.auto_turn_chat = std::move(done);
        add_chat(payload, session.auto_turn_chat);
        agent_state_set(lock, id, AgentState::working);
    }
    agent_event_emit(lock, "auto_turn", id, std::nullopt, std::move(payload));
}

// Closes an automatic turn, emits its raw result and, when the turn belonged to a chat, a
// chat_reply too. The reply needs three things: the turn was begun as automatic, no task is
// running now, and a chat was known.
void auto_turn_end(CoordinatorLock& lock, const std::string& id, CoordinatedSession& session,
                   const nlohmann::json& payload) {
    // Both fields are cleared before any branch, so nothing of this turn leaks into the next one,
    // even if a task is running.
    const bool was_auto = std::exchange(session.auto_turn, false);
    std::optional<std::string> chat = std::exchange(session.auto_turn_chat, std::nullopt);
    bool cancelled = false;
    if (!session.current_task) {
        // The cancel mark is used up only when no task is running; otherwise it stays set in the
        // session.
        cancelled = std::exchange(session.turn_cancelled, false);
        if (was_auto)
            agent_state_set(lock, id, AgentState::idle);
        else
            chat.reset();
    } else {
        chat.reset();
    }
    agent_event_emit(lock, "auto_result", id, std::nullopt,
                     {{"text", member_or_null(payload, "text")},
                      {"error", member_or_null(payload, "error")},
                      {"errors", member_or_null(payload, "errors")}});
    if (chat) {
        // Only a boolean true counts as an error in the reply; a missing or non-boolean value
        // becomes false. A cancelled turn reports no error and an empty error list, whatever the
        // payload holds.
        const nlohmann::json error = member_or_null(payload, "error");
        nlohmann::json reply =
            cancelled ? nlohmann::json{{"chatId", *chat},   {"text", member_or_null(payload, "text")}, {"error", false},
                                       {"cancelled", true}, {"errors", nlohmann::json::array()},       {"auto", true}}
                      : nlohmann::json{{"chatId", *chat},
                                       {"text", member_or_null(payload, "text")},
                                       {"error", error.is_boolean() && error.get<bool>()},
                                       {"errors", member_or_null(payload, "errors")},
                                       {"auto", true}};
        agent_event_emit(lock, "chat_reply", id, std::nullopt, std::move(reply));
    }
    // Tasks may have queued up during the automatic turn, and the session can be idle again by
    // now.
    session_pump(lock, id);
}

// Tracks which background tasks are open and which chat started each one. The chat is noted at the
// start because the task that owns it may be over when the background work finishes.
void background_task_event(CoordinatedSession& session, const std::string& type, const nlohmann::json& payload) {
    const std::string* task = text_member(payload, "taskId");
    const std::string task_id = task ? *task : std::string();
    const nlohmann::json backgrounded = member_or_null(payload, "backgrounded");
    // Only an explicit backgrounded = false sends a bg_task to the removal below; a missing or
    // non-boolean value counts as running in the background.
    if (type == "bg_task" && !(backgrounded.is_boolean() && !backgrounded.get<bool>())) {
        if (session.current_task && session.current_task->chat_id)
            session.background_chats[task_id] = *session.current_task->chat_id;
        session.background_tasks.insert(task_id);
        return;
    }
    session.background_tasks.erase(task_id);
    auto chat = session.background_chats.find(task_id);
    if (chat == session.background_chats.end()) return;
    // The chat is handed to the next automatic turn only if the session has no current task at
    // this moment. With one running, the link is simply dropped.
    if (type == "bg_task_done" && !session.current_task) session.background_done_chat = chat->second;
    session.background_chats.erase(chat);
}

void compacted(CoordinatorLock& lock, const std::string& id, CoordinatedSession& session,
               const nlohmann::json& payload) {
    // The compacted conversation may no longer hold the earlier diffs, so they stop counting as
    // delivered, whatever triggered the compaction.
    session.delivered_diffs.clear();
    const std::string* trigger = text_member(payload, "trigger");
    // A missing trigger is treated like an automatic compaction and gives a diagnostic, not a
    // compacted event.
    if (!trigger || *trigger != "manual") {
        agent_event_emit(lock, "diagnostic", id, std::nullopt,
                         {{"text", "Contexto compactado pela CLI; a próxima rodada recebe o diff completo."}});
        return;
    }
    const nlohmann::json pre = member_or_null(payload, "preTokens");
    const nlohmann::json post = member_or_null(payload, "postTokens");
    // Rejects negatives before the unsigned conversion, where they would wrap to huge numbers. If
    // either count is unusable, the message leaves out both.
    const auto count = [](const nlohmann::json& v) { return v.is_number_integer() && v >= 0; };
    const bool counted = count(pre) && count(post);
    const std::string message = counted
                                    ? "Conversa compactada: " + format_token_count(pre.get<std::uint64_t>()) + " → " +
                                          format_token_count(post.get<std::uint64_t>()) + " tokens de contexto."
                                    : "Conversa compactada.";
    agent_event_emit(lock, "compacted", id, std::nullopt, {{"message", message}});
}

// The adapter ended or failed: the session's work ends with it, and so do
// the flows that depended on that work.
void session_end(CoordinatorLock& lock, const std::string& id, CoordinatedSession& session, const std::string& type,
                 nlohmann::json payload) {
    const std::string* message = text_member(payload, "message");
    if (type == "error" && message) {
        const bool login = accounts::is_auth_failure_text(*message);
        // When the account handling takes the error over, nothing below runs: no flow is
        // interrupted, the state stays and the error is not emitted from here.
        if ((login || accounts::is_usage_limit_text(*message)) && account_error_take_over(lock, id, login)) return;
        if (login) {
            login_required_report(lock, id, session);
            payload["message"] = accounts::login_required_text(agent_tool_of(lock.state(), id));
            // The assignment replaced the string that message pointed to, so it must be looked up
            // again before the reason is built from it.
            message = text_member(payload, "message");
        }
    }
    // The rounds cancelled below pump their developers: this one, if it is
    // one of them, must not be sent work its adapter can no longer take.
    session.ready = false;
    joint_flows_cancel_for_instance(lock, id);
    // Built while the payload still owns the message, since the emit below moves it away. A closed
    // session gets the plain sentence even if a message came along.
    const std::string reason = type == "closed"               ? "a sessão foi encerrada antes de terminar."
                               : message && !message->empty() ? "a sessão terminou com erro: " + *message
                                                              : "a sessão terminou com erro.";
    session_flows_interrupt(lock, id, reason);
    // An adapter that reported an error is ended too, so that nothing it
    // still writes reaches the session.
    if (CoordinatedSession* ended = session_lookup(lock.state(), id)) session_work_reset(lock, *ended, type == "error");
    agent_state_set(lock, id, type == "closed" ? AgentState::stopped : AgentState::error);
    agent_event_emit(lock, type, id, std::nullopt, std::move(payload));
    flow_finish_report(lock);
}

}  // namespace

void adapter_event_handle(CoordinatorLock& lock, const std::string& instance_id, const std::string& token,
                          const std::string& type, nlohmann::json payload, const std::string& diff) {
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session || session->token != token) return;

    // Both the flag and the idle state must be set before the pump, which sends only to a session
    // that is ready and idle.
    if (type == "ready") {
        session->ready = true;
        agent_state_set(lock, instance_id, AgentState::idle);
        return session_pump(lock, instance_id);
    }
    // From here to the last early return, the called function finishes the event, including
    // whatever the page is told. These types never reach the emit at the end.
    if (type == "limits") return account_limits_record(lock, instance_id, payload, true);
    if (type == "login_required") return login_required_report(lock, instance_id, *session);
    if (type == "result") return turn_result_handle(lock, instance_id, payload, diff);
    if (type == "error" || type == "closed") return session_end(lock, instance_id, *session, type, std::move(payload));
    if (type == "auto_turn") return auto_turn_begin(lock, instance_id, *session, std::move(payload));
    if (type == "auto_result") return auto_turn_end(lock, instance_id, *session, payload);
    if (type == "compacted") return compacted(lock, instance_id, *session, payload);

    // Streamed output gets the chat it belongs to; with neither a task nor an automatic turn the
    // payload goes on unchanged.
    if (type == "text" || type == "tool_use" || type == "activity" || type == "activity_done") {
        add_chat(payload, streaming_chat(*session));
    } else if (type == "session") {
        // An empty or missing id keeps the conversation id already stored.
        if (const auto* id = text_member(payload, "sessionId"); id && !id->empty()) session->conversation_id = *id;
    } else if (type == "approval") {
        // The input is kept under its request id until approval_resolved removes it; a repeated id
        // overwrites the earlier input. The state changes to approval even without an id.
        if (const auto* request = text_member(payload, "requestId"))
            session->approvals[*request] = member_or_null(payload, "input");
        agent_state_set(lock, instance_id, AgentState::approval);
    } else if (type == "approval_resolved") {
        if (const auto* request = text_member(payload, "requestId")) session->approvals.erase(*request);
    } else if (type == "bg_task" || type == "bg_task_done") {
        background_task_event(*session, type, payload);
    }
    // Types not named above also arrive here and are passed on without touching the session.
    agent_event_emit(lock, type, instance_id, std::nullopt, std::move(payload));
}

}  // namespace kestrova::orchestrator
