/*
 * Routes a reply within a joint round by the stage in its task: 0 is a reviewer's verdict, 1 a
 * tester's result, 2 and 3 a correction by the developer. Verdicts gather in the group, keyed by
 * link id, until each link has one. The round then goes on to the tests, back to the developer
 * with all verdicts in one correction, or ends at the round limit. A correction closes the old
 * group and opens a new round with the same reviewers. Calls that cancel or release a round can
 * remove the group, so references into it must not be used afterwards.
 */
#include "orchestrator/rounds/joint_review_reply.hpp"

#include <algorithm>

#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/flows/forward_limits.hpp"
#include "orchestrator/flows/outcome_markers.hpp"
#include "orchestrator/flows/protocol_recovery.hpp"
#include "orchestrator/rounds/review_progress.hpp"
#include "orchestrator/rounds/review_rounds.hpp"
#include "orchestrator/rounds/test_rounds.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

using records::LinkConfig;

// How much of a reviewer's reply a cancel quotes.
constexpr std::size_t kBlockedQuoteLimit = 2000;
constexpr std::size_t kNoVerdictQuoteLimit = 500;

// Compares the links stored when the round opened with the present configuration by id. A link
// that was deleted, disabled or set to manual since then makes this false; a group without review
// links passes.
bool links_still_active(const CoordinatorState& state, const ReviewGroup& group) {
    return std::ranges::all_of(group.links, [&](const LinkConfig& kept) {
        return std::ranges::any_of(state.links, [&](const LinkConfig& link) {
            return link.id == kept.id && link.enabled && link.mode != records::LinkMode::manual;
        });
    });
}

// Follows the order of the links, not of arrival, and quotes each verdict in full, since the
// developer has to act on it.
std::string consolidated_verdicts(const ReviewGroup& group) {
    std::string text;
    for (const auto& link : group.links) {
        if (!text.empty()) text += "\n\n";
        const auto verdict = group.verdicts.find(link.id);
        text += "REVISOR " + link.target + " · FOCO: " + link.instructions + "\n" +
                (verdict == group.verdicts.end() ? std::string() : verdict->second);
    }
    return text;
}

// Starts the next review round from the developer's correction. Stage 2 continues the count, so a
// correction after round 1 opens round 2; stage 3 starts again at round 1.
void correction_received(CoordinatorLock& lock, const std::string& group_id, FlowTask task, const std::string& reply,
                         const std::string& diff) {
    // The old group has to leave the state first: review_round_open refuses a developer who still
    // has one. Moving it into a local also keeps its links alive for that call.
    auto node = lock->groups.extract(group_id);
    const ReviewGroup group = std::move(node.mapped());
    const std::uint8_t round = task.group->stage == 3 ? 1 : static_cast<std::uint8_t>(group.round + 1);
    task.link_id.reset();
    task.group.reset();
    review_round_open(lock, group.developer, std::move(task), group.links, round, reply, diff);
}

// The last verdict of the round is in.
void round_decided(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                   const std::string& group_id) {
    // Read in place: the round holds the whole diff and every verdict.
    const ReviewGroup& group = lock->groups.at(group_id);
    const std::string total = std::to_string(group.links.size());
    // One verdict other than approved is enough to send the work back. The map is not empty here,
    // because verdict_received has just stored an entry.
    const bool approved = std::ranges::all_of(group.verdicts, [](const auto& entry) {
        return parse_review_verdict(entry.second) == ReviewVerdict::approved;
    });
    if (approved) {
        // Has to precede tests_release, which takes the group out of the state; afterwards the
        // progress event would find no group and send nothing.
        emit_review_progress(
            lock, group_id, "approved",
            "Pareceres recebidos: " + total + "/" + total + ". Todos aprovaram; seguindo para testes.");
        agent_event_emit(lock, "approved", instance_id, task.link_id,
                         {{"message", "Todos os revisores aprovaram a mesma rodada."}});
        tests_release(lock, group_id);
        return;
    }
    // Copied because the limit branch erases the group and still needs the developer's id.
    const std::string developer = group.developer;
    std::string consolidated = consolidated_verdicts(group);
    // The limit counts reviews, not corrections: with a limit of 2, a rejected round 1 leads to a
    // correction and a rejected round 2 ends here. With a limit of 1 the developer gets no
    // correction at all.
    if (group.round >= group_round_limit(group)) {
        const std::string root = group.task.root_id;
        lock->groups.erase(group_id);
        agent_event_emit(lock, "limit", developer, std::nullopt,
                         {{"groupId", group_id},
                          {"rootId", root},
                          {"message",
                           "Limite de rodadas da revisão conjunta atingido. Testes não liberados. Uma rodada não "
                           "inclui tentativa de correção; use duas ou três para permitir retorno ao desenvolvedor."},
                          {"text", std::move(consolidated)}});
        session_pump(lock, developer);
        return;
    }
    // The correction answers all reviewers, but forwarding takes a single link, so the first one
    // stands for the round.
    const LinkConfig over = group.links.front();
    FlowTask correction = group.task;
    // Stage 2 under the same group id brings the developer's answer back to correction_received.
    // The group stays open until then.
    correction.group = TaskGroup{group_id, 2};
    correction.text = "TAREFA ORIGINAL\n" + group.task.display + "\n\nPARECERES CONSOLIDADOS DA RODADA " +
                      std::to_string(group.round) + "\n" + consolidated +
                      "\n\nCorrija os apontamentos pertinentes em uma única rodada. Resolva divergências explicando "
                      "sua decisão. Relate arquivos alterados e validações; não responda como revisor. Todos os "
                      "revisores verificarão novamente a implementação atualizada.";
    emit_review_progress(lock, group_id, "correction",
                         "Pareceres recebidos: " + total + "/" + total + ". Correções encaminhadas ao desenvolvedor.");
    // A correction that cannot be delivered would leave the group waiting for a reply that never
    // comes, so the round is cancelled.
    if (!forward_task_with_limits(lock, developer, over, std::move(correction), "correção conjunta"))
        flow_cancel(lock, group_id, "Falha ao entregar as correções consolidadas ao desenvolvedor.");
}

// Checks a reviewer's reply and stores it, and lets the round be decided once the last one is in.
// The link must belong to the group and point at the replying instance; other replies are dropped
// without an event.
void verdict_received(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                      const std::string& group_id, const std::string& reply) {
    ReviewGroup& group = lock->groups.at(group_id);
    const bool asked = task.link_id && std::ranges::any_of(group.links, [&](const LinkConfig& link) {
                           return link.id == *task.link_id && link.target == instance_id;
                       });
    if (!asked) return;
    // Tested before the verdict because ReviewVerdict has no value for a blocked reviewer. One
    // blocked reviewer cancels the round for all.
    if (parse_outcome_marker(reply, kBlockedMarkers)) {
        flow_cancel(lock, group_id,
                    "Revisão bloqueada por " + instance_id + ": " + clip_text_with_marker(reply, kBlockedQuoteLimit) +
                        ". Testes não liberados. Resolva o acesso e reenvie a tarefa ao dev para iniciar uma nova "
                        "rodada completa.");
        return;
    }
    if (parse_review_verdict(reply) == ReviewVerdict::none) {
        // On true the round stays open and the reviewer's next reply comes back here. On false the
        // retry was already used or could not be queued, so no verdict can follow.
        if (!protocol_recovery(lock, instance_id, task, reply, RecoveryMode::review_verdict))
            flow_cancel(lock, group_id,
                        agent_display_name(lock.state(), instance_id) +
                            " não retornou decisão válida após uma tentativa de corrigir o formato. Os testes "
                            "permanecem bloqueados. Início do parecer: " +
                            clip_text_with_marker(reply, kNoVerdictQuoteLimit));
        return;
    }
    // The first verdict of a link in a round stands.
    if (!group.verdicts.emplace(*task.link_id, reply).second) return;
    const std::string count = std::to_string(group.verdicts.size()) + "/" + std::to_string(group.links.size());
    // Each link adds at most one entry, so equal sizes mean that the round is complete. A reviewer
    // with two links in the group owes two verdicts.
    if (group.verdicts.size() < group.links.size()) {
        emit_review_progress(lock, group_id, "collecting",
                             "Pareceres recebidos: " + count + ". Aguardando os demais revisores.");
        return;
    }
    emit_review_progress(lock, group_id, "received",
                         "Pareceres recebidos: " + count + ". Todos os revisores terminaram.");
    round_decided(lock, instance_id, task, group_id);
}

}  // namespace

void joint_review_reply(CoordinatorLock& lock, const std::string& instance_id, FlowTask task, const std::string& reply,
                        const std::string& diff) {
    const std::string group_id = task.group->id;
    const auto found = lock->groups.find(group_id);
    if (found == lock->groups.end()) return;
    // Checked for each stage, so pausing a review link also ends a round that is already in its
    // tests or waiting for a correction.
    if (!links_still_active(lock.state(), found->second)) {
        flow_cancel(lock, group_id, "Uma ligação da revisão foi pausada.");
        return;
    }
    switch (task.group->stage) {
        case 2:
        case 3:
            return correction_received(lock, group_id, std::move(task), reply, diff);
        case 1:
            return test_result_receive(lock, instance_id, task, group_id, reply);
        default:
            return verdict_received(lock, instance_id, task, group_id, reply);
    }
}

}  // namespace kestrova::orchestrator
