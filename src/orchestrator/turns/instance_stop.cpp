/*
 * Takes down what an instance has under way, in an order that matters. Its workers are closed
 * first, then its flows are interrupted while the session still holds the tasks that lead to them,
 * and after that the session's work is reset. The finished flows are reported last, when the steps
 * above have marked them.
 */
#include "orchestrator/turns/instance_stop.hpp"

#include <vector>

#include "base/user_error.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/sessions/worker_events.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/flow_report.hpp"

namespace kestrova::orchestrator {

void stop_instance(CoordinatorLock& lock, const std::string& instance_id) {
    // The ids are gathered first, so the map is not being walked while worker_event_forward acts
    // on the workers.
    std::vector<std::string> workers;
    for (const auto& [id, worker] : lock->workers)
        if (worker.parent == instance_id && !worker.done) workers.push_back(id);
    for (const auto& id : workers) worker_event_forward(lock, id, "closed", nlohmann::json::object());
    agent_state_set(lock, instance_id, records::AgentState::stopped);
    joint_flows_cancel_for_instance(lock, instance_id);
    session_flows_interrupt(lock, instance_id, "a instância foi parada antes de terminar.");
    if (CoordinatedSession* session = session_lookup(lock.state(), instance_id))
        session_work_reset(lock, *session, true);
    // Its connection files hold the cards' passwords: they go with the session.
    const LaunchServices& services = *lock.coordinator().env().services;
    try {
        services.database_client_files_write(services.database_card_dir(instance_id), {});
    } catch (const UserError&) {
        // no data folder, so no files either
    }
    flow_finish_report(lock);
}

}  // namespace kestrova::orchestrator
