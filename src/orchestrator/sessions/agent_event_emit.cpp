/*
 * Stamps an event with a fresh id and the current time, records it and announces it to listeners.
 * Everything passes through the overload that takes the lock; the other overload and
 * agent_state_set end there. Events of worker sessions are diverted to their parent before
 * anything is recorded, and after shutdown events are dropped. The history, the flows and the
 * sessions it touches belong to the Coordinator's state, so the lock must be held throughout.
 */
#include "orchestrator/sessions/agent_event_emit.hpp"

#include <algorithm>
#include <array>

#include "base/unix_time.hpp"
#include "base/uuid.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/sessions/conversation_log.hpp"
#include "orchestrator/sessions/worker_events.hpp"

namespace kestrova::orchestrator {

namespace {

// High-volume kinds that never enter the history.
constexpr std::array<std::string_view, 7> transient_kinds{"text",       "tool",        "card",          "tool_use",
                                                          "diagnostic", "tool_result", "bg_task_output"};

bool is_transient(std::string_view kind) { return std::ranges::find(transient_kinds, kind) != transient_kinds.end(); }

bool interrupts_flow(std::string_view kind) {
    return kind == "limit" || kind == "flow_cancelled" || kind == "needs_attention";
}

// Works on a copy, because the same event goes on to the conversation log and the listeners with
// its text uncut. A text of exactly the limit stays whole.
void keep_in_history(CoordinatorState& state, const records::AgentEvent& event) {
    records::AgentEvent kept = event;
    if (kept.payload.is_object()) {
        auto text = kept.payload.find("text");
        if (text != kept.payload.end() && text->is_string() &&
            text->get_ref<const std::string&>().size() > kHistoryTextLimit)
            *text = clip_text_with_marker(text->get_ref<const std::string&>(), kHistoryTextLimit);
    }
    state.history.push_back(std::move(kept));
    while (state.history.size() > kHistoryLimit) state.history.pop_front();
}

}  // namespace

void agent_event_emit(CoordinatorLock& lock, std::string_view kind, const std::string& instance_id,
                      const std::optional<std::string>& link_id, nlohmann::json payload) {
    CoordinatorState& state = lock.state();
    if (state.shut_down) return;
    // A worker's session speaks only through its parent.
    if (state.workers.contains(instance_id)) return worker_event_forward(lock, instance_id, kind, std::move(payload));
    // The flow is marked only when the payload names its root. The lookup uses find, so an unknown
    // root does not create a flow entry.
    if (interrupts_flow(kind) && payload.is_object()) {
        auto root = payload.find("rootId");
        if (root != payload.end() && root->is_string()) {
            auto flow = state.flows.find(root->get<std::string>());
            if (flow != state.flows.end()) flow->second.interrupted = true;
        }
    }
    records::AgentEvent event{uuid_v4(), unix_time_ms(), std::string(kind), instance_id, link_id, std::move(payload)};
    if (!is_transient(kind)) keep_in_history(state, event);
    conversation_log_keep(state, event);
    // Comes last because it moves the event away, which the history and the log still need to
    // read.
    lock.announce(std::move(event));
}

// For callers that do not hold the lock; the event is lost when the lock cannot be had.
void agent_event_emit(Coordinator& coordinator, std::string_view kind, const std::string& instance_id,
                      nlohmann::json payload) {
    if (auto lock = coordinator.lock()) agent_event_emit(*lock, kind, instance_id, std::nullopt, std::move(payload));
}

// The session is updated before the event goes out, so whoever handles the event finds the new
// state. An instance without a session still gets its event.
void agent_state_set(CoordinatorLock& lock, const std::string& instance_id, records::AgentState state) {
    auto session = lock->sessions.find(instance_id);
    if (session != lock->sessions.end()) session->second.state = state;
    agent_event_emit(lock, "state", instance_id, std::nullopt, {{"state", records::agent_state_name(state)}});
}

}  // namespace kestrova::orchestrator
