/*
 * Routes two requests about background work. Both end in one JSON line to the instance's adapter,
 * except that stopping a worker is settled here through worker_event_forward. A returned empty
 * optional means the request was passed on, not that the adapter has carried it out.
 */
#include "orchestrator/workers/background_tasks.hpp"

#include <nlohmann/json.hpp>

#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/worker_events.hpp"

namespace kestrova::orchestrator {

namespace {

constexpr std::string_view kNotOpen = "Sessão coordenada não está aberta.";

// A record whose adapter is closed counts as no session, so callers test one pointer.
CoordinatedSession* open_session(CoordinatorLock& lock, const std::string& instance_id) {
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    return session && !session->closed() ? session : nullptr;
}

}  // namespace

std::optional<std::string> turn_to_background(CoordinatorLock& lock, const std::string& instance_id) {
    CoordinatedSession* session = open_session(lock, instance_id);
    if (!session) return std::string(kNotOpen);
    // An auto turn has no current task and is refused here.
    if (!session->current_task) return "Não há turno em andamento.";
    return adapter_send_json(session->commands, {{"type", "background"}});
}

std::optional<std::string> background_task_stop(CoordinatorLock& lock, const std::string& instance_id,
                                                const std::string& task_id) {
    // This comes before the session check, so a worker can be stopped even when its parent's
    // session is closed. The parent must match: an id belonging to another instance's worker goes
    // on to this instance's adapter as an ordinary task id.
    if (auto worker = lock->workers.find(task_id);
        worker != lock->workers.end() && worker->second.parent == instance_id) {
        worker_event_forward(lock, task_id, "closed", nlohmann::json::object());
        return std::nullopt;
    }
    CoordinatedSession* session = open_session(lock, instance_id);
    if (!session) return std::string(kNotOpen);
    return adapter_send_json(session->commands, {{"taskId", task_id}, {"type", "stop_task"}});
}

}  // namespace kestrova::orchestrator
