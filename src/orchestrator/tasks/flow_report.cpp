/*
 * Decides when a flow is over and sends its single report. Interruptions are written into the flow
 * state beforehand, so the report and the board card built from that state can tell a failure from
 * a success. A flow is over when its root is in no running task, queue or joint round.
 */
#include "orchestrator/tasks/flow_report.hpp"

#include <algorithm>

#include "base/unix_time.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/board_task_link.hpp"

namespace kestrova::orchestrator {

void task_flow_interrupt(CoordinatorState& state, const FlowTask& task, const std::string& reason) {
    auto flow = state.flows.find(task.root_id);
    // A task whose flow is not recorded, such as one still waiting that opened no flow yet, has
    // nothing to mark.
    if (flow == state.flows.end()) return;
    flow->second.interrupted = true;
    if (!flow->second.failure) flow->second.failure = reason;
}

void session_flows_interrupt(CoordinatorLock& lock, const std::string& instance_id, const std::string& reason) {
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session) return;
    auto interrupt = [&](const FlowTask& task) { task_flow_interrupt(lock.state(), task, reason); };
    if (session->current_task) interrupt(*session->current_task);
    std::ranges::for_each(session->queue, interrupt);
}

bool flow_is_finished(const CoordinatorState& state, const std::string& root_id) {
    const auto holds = [&](const FlowTask& task) { return task.root_id == root_id; };
    const bool in_sessions = std::ranges::any_of(state.sessions, [&](const auto& entry) {
        const CoordinatedSession& session = entry.second;
        return (session.current_task && holds(*session.current_task)) || std::ranges::any_of(session.queue, holds);
    });
    // A round counts through its own task, so a flow stays open between two steps even if the
    // sessions hold none of its tasks.
    return !in_sessions &&
           std::ranges::none_of(state.groups, [&](const auto& entry) { return holds(entry.second.task); });
}

void flow_finish_report(CoordinatorLock& lock) {
    // Roots are copied out first, since extracting flows while walking the map would break the
    // loop.
    std::vector<std::string> finished;
    for (const auto& [root, flow] : lock->flows)
        if (flow_is_finished(lock.state(), root)) finished.push_back(root);
    for (const auto& root : finished) {
        for (auto& [id, session] : lock->sessions) session.delivered_diffs.erase(root);
        auto node = lock->flows.extract(root);
        // The node owns the flow until the end of this pass, which keeps the reference valid for
        // the report and the card.
        const FlowState& flow = node.mapped();
        nlohmann::json report = flow_report_build(flow, root, unix_time_ms(), lock->limits);
        board_card_flow_end(lock, flow);
        agent_event_emit(lock, "flow_report", flow.instance, std::nullopt, std::move(report));
    }
}

}  // namespace kestrova::orchestrator
