/*
 * Decides where a flow goes after an agent's successful turn. The reply passes a fixed series of
 * gates: memory record, vanished joint round, delivery contract, running joint round, then a new
 * review round or the plain outgoing links. Each gate either ends the step or lets the task
 * through, so at most one route is taken. Delivery is checked before both kinds of round, which
 * keeps an unconfirmed reply away from reviewers and tests.
 */
#include "orchestrator/turns/flow_step.hpp"

#include <algorithm>
#include <vector>

#include "base/unicode_trim.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/flows/link_walk.hpp"
#include "orchestrator/flows/outcome_markers.hpp"
#include "orchestrator/flows/protocol_recovery.hpp"
#include "orchestrator/rounds/joint_review_reply.hpp"
#include "orchestrator/rounds/review_rounds.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

// A reply quoted in an attention event is cut to this many bytes.
constexpr std::size_t kQuotedReplyLimit = 2000;

// The line right after the reply's first non-blank line, trimmed.
std::string memory_page_path(std::string_view reply) {
    // For a marker line followed by "  notes/flow.md  ", the first pass sets the flag and the
    // second returns "notes/flow.md". A blank second line gives the fallback text; later lines are
    // not searched.
    bool marker_seen = false;
    while (!reply.empty()) {
        const auto end = reply.find('\n');
        const std::string_view line = unicode_trim(reply.substr(0, end));
        if (marker_seen) return line.empty() ? "página sem caminho informado" : std::string(line);
        // Blank lines before the marker leave this false, so they are skipped.
        marker_seen = !line.empty();
        // A reply that ends on its first non-blank line has no path line and gets the fallback.
        if (end == std::string_view::npos) break;
        reply.remove_prefix(end + 1);
    }
    return "página sem caminho informado";
}

// Ends a memory task with one event: memory_recorded if the marker is there, otherwise a request
// for attention that quotes the start of the reply. Nothing is sent back to the agent from here.
void memory_record_confirm(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                           const std::string& reply) {
    if (parse_outcome_marker(reply, kMemoryRecordMarkers) == "KESTROVA_MEMORY_SAVED") {
        agent_event_emit(
            lock, "memory_recorded", instance_id, std::nullopt,
            {{"rootId", task.root_id}, {"message", "Fluxo registrado na memória: " + memory_page_path(reply) + "."}});
        return;
    }
    agent_event_emit(
        lock, "needs_attention", instance_id, std::nullopt,
        {{"rootId", task.root_id},
         {"message", agent_display_name(lock.state(), instance_id) + " não confirmou o registro do fluxo na memória."},
         {"text", clip_text_with_marker(reply, kQuotedReplyLimit)}});
}

// Whether the developer's reply confirms a delivery the flow can go on with;
// otherwise the flow was answered, stopped or sent back to the agent.
bool delivery_confirmed(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                        const std::string& reply) {
    // Only these two markers let the flow go on. Each other outcome is dealt with here before
    // false is returned; a reply with no known marker first goes to protocol_recovery, and
    // attention is asked for only if that declines.
    const auto marker = parse_outcome_marker(reply, kImplementerMarkers);
    if (marker == "KESTROVA_IMPLEMENTED" || marker == "KESTROVA_NO_CHANGES") return true;
    const std::string name = agent_display_name(lock.state(), instance_id);
    // The same marker means two things: outside a joint round a plan is a normal answer that
    // closes the flow, while inside one the round was waiting for code, so a person has to look.
    if (marker == "KESTROVA_PLAN_ONLY" && !task.group)
        agent_event_emit(
            lock, "flow_answered", instance_id, std::nullopt,
            {{"rootId", task.root_id},
             {"message", name + " respondeu sem alterar código. Revisores e testes não foram acionados."}});
    else if (marker == "KESTROVA_PLAN_ONLY")
        flag_needs_attention(lock, instance_id, task,
                             name +
                                 " encerrou com análise ou plano numa rodada que pedia implementação. Revisores e "
                                 "testes não foram acionados.");
    else if (marker == "KESTROVA_BLOCKED")
        flag_needs_attention(lock, instance_id, task,
                             name +
                                 " informou um impedimento e não entregou a implementação. Revisores e testes não "
                                 "foram acionados. O motivo está na resposta acima.");
    else if (!protocol_recovery(lock, instance_id, task, reply, RecoveryMode::delivery))
        flag_needs_attention(lock, instance_id, task,
                             name +
                                 " não confirmou uma entrega válida após uma tentativa de recuperação. A resposta "
                                 "não foi tratada como implementação; revisões e testes bloqueados.");
    return false;
}

}  // namespace

void flow_step_after_result(CoordinatorLock& lock, const std::string& instance_id, FlowTask task,
                            const std::string& reply, const std::string& diff) {
    // Comes first because a memory task's reply is no delivery and must not start reviews or
    // follow links.
    if (task.memory_record) {
        memory_record_confirm(lock, instance_id, task, reply);
        return;
    }
    // A reply for a joint round that no longer exists belongs to no flow.
    if (task.group && !lock->groups.contains(task.group->id)) return;
    // The contract check short-circuits: agents that owe no marker skip the delivery check. On
    // false the outcome was already reported or sent to recovery, so the step just stops.
    if (developer_contract_wanted(lock.state(), instance_id, task) &&
        !delivery_confirmed(lock, instance_id, task, reply))
        return;
    // While a joint round is open its own handler takes the reply, so the links below are not
    // looked at and no second round is opened from here.
    if (task.group) return joint_review_reply(lock, instance_id, std::move(task), reply, diff);

    // Collects this agent's enabled review links that the task has not yet been through. With
    // links A and B enabled and A already in task.visited, only B is reviewed; without that test a
    // flow could return to the same review again and again.
    std::vector<records::LinkConfig> reviews;
    for (const auto& link : lock->links)
        if (link.enabled && link.mode == records::LinkMode::review && link.source == instance_id &&
            std::ranges::find(task.visited, link.id) == task.visited.end())
            reviews.push_back(link);
    // A joint review, or the tests on their own, take the work; no other link is followed.
    if (!reviews.empty() || forwards_to_tester(lock.state(), instance_id))
        return review_round_open(lock, instance_id, std::move(task), reviews, 1, reply, diff);
    // Reached only with no review link left to take and no tester to forward to.
    outgoing_link_walk(lock, instance_id, task, reply, diff);
}

}  // namespace kestrova::orchestrator
