/*
 * Bounds the forwarding of tasks and prepares the diffs sent along with them. Two limits apply in
 * turn: a forward count per root, held in the Coordinator, and a step count the task carries from
 * hop to hop. Only a task within both is offered to the queue, and each outcome is reported as an
 * event. deliver_round_diff works apart from this, on the target's session, which keeps whole
 * diffs by root for later digests to compare with.
 */
#include "orchestrator/flows/forward_limits.hpp"

#include "base/uuid.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/flows/round_diff_digest.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

// Roots whose forwards are counted before one other root's count is dropped.
constexpr std::size_t kForwardCountRoots = 512;
// The page shows at most this much of a delivered task.
constexpr std::size_t kDeliveryTextLimit = 8000;
// Roots whose last diff a session remembers before it forgets them all.
constexpr std::size_t kDeliveredDiffRoots = 16;
constexpr std::size_t kDigestBudget = 32'000;

void limit_reached(CoordinatorLock& lock, const std::string& target, const records::LinkConfig& link,
                   const FlowTask& task, const char* message) {
    agent_event_emit(lock, "limit", target, link.id, {{"rootId", task.root_id}, {"message", message}});
}

}  // namespace

bool forward_task_with_limits(CoordinatorLock& lock, const std::string& target, const records::LinkConfig& link,
                              FlowTask task, std::string_view stage) {
    auto& counts = lock->forwards;
    // The current root is passed over, because erasing its entry would restart its count at zero.
    if (counts.size() > kForwardCountRoots)
        for (auto entry = counts.begin(); entry != counts.end(); ++entry)
            if (entry->first != task.root_id) {
                counts.erase(entry);
                break;
            }
    std::uint8_t& count = counts[task.root_id];
    if (count >= kMaxForwardsPerRoot) {
        limit_reached(lock, target, link, task, "Limite total de 24 encaminhamentos por tarefa atingido.");
        return false;
    }
    // Counted before the step check and the queue, so a forward refused by either still uses up
    // one of the 24.
    ++count;
    task.id = uuid_v4();
    // Survives only when the caller set it and the link is an audit link.
    task.audit = task.audit && link.mode == records::LinkMode::audit;
    task.recovery_used = false;
    // A task arriving with 7 steps goes on with 8; one arriving with 8 is refused.
    if (++task.steps > kMaxAutomaticSteps) {
        limit_reached(lock, target, link, task, "Limite de 8 etapas automáticas atingido.");
        return false;
    }
    // Built before the enqueue, to which the task is moved; the root id is copied below for the
    // same reason.
    nlohmann::json delivery = {
        {"stage", stage}, {"text", clip_text_with_marker(task.text, kDeliveryTextLimit)}, {"rootId", task.root_id}};
    const std::string root = task.root_id;
    if (auto refused = task_enqueue(lock, target, std::move(task))) {
        agent_event_emit(lock, "needs_attention", link.source, link.id,
                         {{"rootId", root},
                          {"message", "Não foi possível entregar a tarefa para " +
                                          agent_display_name(lock.state(), target) + ": " + *refused}});
        return false;
    }
    agent_event_emit(lock, "delivery", target, link.id, std::move(delivery));
    return true;
}

std::string deliver_round_diff(CoordinatorState& state, const std::string& target, const std::string& root_id,
                               const std::string& diff) {
    CoordinatedSession* session = session_lookup(state, target);
    // Without a session there is no earlier diff to compare with and nowhere to remember this one.
    if (!session) return round_diff_digest(diff, std::nullopt, kDigestBudget);
    std::optional<std::string_view> previous;
    const auto known = session->delivered_diffs.find(root_id);
    if (known != session->delivered_diffs.end()) previous = known->second;
    // `previous` is a view into the stored diff, so the digest must be made before the map is
    // cleared or the entry overwritten.
    std::string digest = round_diff_digest(diff, previous, kDigestBudget);
    if (session->delivered_diffs.size() >= kDeliveredDiffRoots) session->delivered_diffs.clear();
    session->delivered_diffs[root_id] = diff;
    return digest;
}

}  // namespace kestrova::orchestrator
