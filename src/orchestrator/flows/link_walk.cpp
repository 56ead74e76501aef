/*
 * Hands a finished reply to the agents its instance links to, each time as a copy of the task with
 * a new prompt. The walk picks the links, the reply itself decides what an audit link does, and
 * forward_along adds the diff and passes the copy to forward_task_with_limits. Cycles are stopped
 * by the link ids in `visited`, which travel with the task. Audit links hold back the plain ones
 * until the task has been through all of them.
 */
#include "orchestrator/flows/link_walk.hpp"

#include <algorithm>
#include <vector>

#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/flows/forward_limits.hpp"
#include "orchestrator/flows/outcome_markers.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"

namespace kestrova::orchestrator {

namespace {

using records::LinkConfig;
using records::LinkMode;

enum class AuditDecision { handoff, no_changes, none };

// The reply's first non-blank line must be the decision itself: no heading
// mark, emphasis or punctuation, so that a finding is never taken for one.
AuditDecision audit_decision(std::string_view reply) {
    // The match is exact: "KESTROVA_HANDOFF." or "**KESTROVA_HANDOFF**" gives none, though
    // parse_outcome_marker tolerates such forms.
    const std::string_view line = first_non_blank_line(reply);
    if (line == "KESTROVA_HANDOFF") return AuditDecision::handoff;
    if (line == "KESTROVA_NO_CHANGES") return AuditDecision::no_changes;
    return AuditDecision::none;
}

std::string forward_prompt(const std::string& auditor, const FlowTask& task, const LinkConfig& link,
                           const std::string& reply, const std::string& changes) {
    std::string prompt;
    if (!auditor.empty())
        prompt = "CORREÇÕES PEDIDAS PELA AUDITORIA DE " + auditor +
                 "\nA auditoria já foi feita e encontrou mudanças necessárias. Sua tarefa é IMPLEMENTAR essas "
                 "correções no código da pasta configurada, validar e relatar o que mudou. Não refaça a auditoria nem "
                 "se limite a revisar: analise cada achado, corrija os pertinentes e justifique os que não "
                 "procedem.\n\n";
    // Quotes `display`, not `text`, so that prompts do not nest one level deeper with each
    // forward.
    prompt += "TAREFA ORIGINAL\n" + task.display + "\n\nINSTRUÇÃO DA LIGAÇÃO\n" + link.instructions +
              "\n\nCONTEXTO ADICIONAL\n" + link.context + "\n\n" +
              (auditor.empty() ? "RESPOSTA DA INSTÂNCIA ANTERIOR" : "ACHADOS DA AUDITORIA") + "\n" +
              clip_text_10k(reply) + "\n\nALTERAÇÕES NA PASTA (a primeira linha diz com o que foi comparado)\n" +
              changes;
    return prompt;
}

// `auditor`: the auditing instance's name for an audit hand-off, else empty.
void forward_along(CoordinatorLock& lock, const LinkConfig& link, const FlowTask& task, const std::string& reply,
                   const std::string& diff, const std::string& auditor) {
    FlowTask copy = task;
    copy.link_id.reset();
    // Only the copy is marked, so sibling links in the same walk still see the list the task came
    // with.
    copy.visited.push_back(link.id);
    // forward_task_with_limits can only clear this flag, so it must be set here for an audit link.
    copy.audit = link.mode == LinkMode::audit;
    const std::string changes = deliver_round_diff(lock.state(), link.target, task.root_id, diff);
    copy.text = forward_prompt(auditor, task, link, reply, changes);
    forward_task_with_limits(lock, link.target, link, std::move(copy), "encaminhamento");
}

}  // namespace

void outgoing_link_walk(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                        const std::string& reply, const std::string& diff) {
    // Copies, so that the forwards made during the walk cannot disturb the list being walked.
    std::vector<LinkConfig> outgoing;
    for (const auto& link : lock->links)
        if (link.enabled && link.mode != LinkMode::manual && link.source == instance_id) outgoing.push_back(link);
    const auto visited = [&](const LinkConfig& link) { return std::ranges::count(task.visited, link.id) > 0; };
    // Also true without audit links. With an audit link A and a plain link B, a fresh task is
    // offered to A only; when it comes back with A visited, B is followed and A gives the cycle
    // event. Worked out before the loop, so audits sent in this walk release nothing yet.
    const bool audits_visited = std::ranges::all_of(
        outgoing, [&](const LinkConfig& link) { return link.mode != LinkMode::audit || visited(link); });
    const std::string name = agent_display_name(lock.state(), instance_id);

    for (const auto& link : outgoing) {
        const bool audit = link.mode == LinkMode::audit;
        if (!audit && !audits_visited) continue;
        // Comes after the hold-back test, so a plain link waiting for audits raises no event.
        if (visited(link)) {
            agent_event_emit(lock, "limit", instance_id, link.id,
                             {{"message", "Ciclo de ligações bloqueado para esta tarefa."}});
            continue;
        }
        if (!audit) {
            forward_along(lock, link, task, reply, diff, "");
            continue;
        }
        // The audit links all read the same reply, so the unvisited ones get the same decision.
        switch (audit_decision(reply)) {
            case AuditDecision::handoff:
                forward_along(lock, link, task, reply, diff, name);
                break;
            case AuditDecision::no_changes:
                agent_event_emit(lock, "approved", instance_id, link.id,
                                 {{"message", "Auditoria sem alterações. Nenhuma tarefa enviada ao desenvolvedor."}});
                break;
            case AuditDecision::none:
                agent_event_emit(
                    lock, "needs_attention", instance_id, link.id,
                    {{"rootId", task.root_id}, {"message", "Auditoria sem decisão válida; encaminhamento bloqueado."}});
                break;
        }
    }
}

}  // namespace kestrova::orchestrator
