/*
 * Applies one adapter event to its session while the caller holds the Coordinator lock, then
 * passes most events on through agent_event_emit. "ready" and "limits" end here without being
 * emitted. "result" goes to turn_end and "error" or "closed" to session_end, which change the
 * session before emitting. Types with no branch of their own are emitted unchanged.
 */
#include "orchestrator/adapter_event_handle.hpp"

#include "orchestrator/agent_event_emit.hpp"
#include "orchestrator/coordinator_lookups.hpp"
#include "orchestrator/session_stop.hpp"
#include "orchestrator/turn_cancel.hpp"

namespace kestrova::orchestrator {

namespace {

using records::AgentState;

// The payload member when it is a text.
const std::string* text_member(const nlohmann::json& payload, const char* key) {
    // The returned pointer refers into the payload, so it must be used before the payload is
    // moved.
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The task is taken out of the session first, so nothing called from here still finds it as
// current. The cancel path needs a task; a cancel flag without one yields an ordinary result.
// Either way the flag is cleared and cannot affect the next turn.
void turn_end(CoordinatorLock& lock, const std::string& id, CoordinatedSession& session, nlohmann::json payload) {
    std::optional<FlowTask> task = std::exchange(session.current_task, std::nullopt);
    if (session.turn_cancelled && task) {
        session.turn_cancelled = false;
        turn_cancel_finish(lock, id, std::move(*task), payload);
        return;
    }
    session.turn_cancelled = false;
    agent_state_set(lock, id, AgentState::idle);
    agent_event_emit(lock, "result", id, task ? task->link_id : std::nullopt, std::move(payload));
}

void session_end(CoordinatorLock& lock, const std::string& id, CoordinatedSession& session, const std::string& type,
                 nlohmann::json payload) {
    session_work_reset(lock, session, false);
    agent_state_set(lock, id, type == "closed" ? AgentState::stopped : AgentState::error);
    agent_event_emit(lock, type, id, std::nullopt, std::move(payload));
}

}  // namespace

void adapter_event_handle(CoordinatorLock& lock, const std::string& instance_id, const std::string& token,
                          const std::string& type, nlohmann::json payload, const std::string& /*diff*/) {
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    // An event whose token is not the session's present one is dropped, even though the instance
    // id matches.
    if (!session || session->token != token) return;

    if (type == "ready") {
        session->ready = true;
        agent_state_set(lock, instance_id, AgentState::idle);
        return;
    }
    if (type == "limits") return;
    if (type == "session") {
        // An empty or non-text id leaves the known conversation_id in place.
        if (const auto* id = text_member(payload, "sessionId"); id && !id->empty()) session->conversation_id = *id;
    } else if (type == "approval") {
        if (const auto* request = text_member(payload, "requestId")) {
            // find is valid here because text_member returns a pointer only for an object. A
            // missing "input" is kept as JSON null, and a repeated request id overwrites the
            // earlier entry.
            auto input = payload.find("input");
            session->approvals[*request] = input != payload.end() ? *input : nlohmann::json();
        }
        agent_state_set(lock, instance_id, AgentState::approval);
    } else if (type == "approval_resolved") {
        // Only the entry is removed; the agent state is left as it was.
        if (const auto* request = text_member(payload, "requestId")) session->approvals.erase(*request);
    } else if (type == "result") {
        return turn_end(lock, instance_id, *session, std::move(payload));
    } else if (type == "error" || type == "closed") {
        return session_end(lock, instance_id, *session, type, std::move(payload));
    }
    agent_event_emit(lock, type, instance_id, std::nullopt, std::move(payload));
}

}  // namespace kestrova::orchestrator
