/*
 * Collects the testers' replies for one group and, once each tester has answered, either completes
 * the flow or sends the failures back as a correction task. A reply enters through
 * test_result_receive, which screens it, stores it in the group's test_results and compares the
 * count with the number of testers. The last reply builds one consolidated report and hands it to
 * tests_passed or tests_failed. A blocked tester, or a reply whose format cannot be recovered,
 * cancels the flow without waiting for the others. The shared state is the ReviewGroup in the
 * Coordinator's groups, found by group id under the caller's lock.
 */
#include "orchestrator/rounds/test_rounds.hpp"

#include <algorithm>

#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/flows/flow_memory_record.hpp"
#include "orchestrator/flows/forward_limits.hpp"
#include "orchestrator/flows/outcome_markers.hpp"
#include "orchestrator/flows/protocol_recovery.hpp"
#include "orchestrator/rounds/review_progress.hpp"
#include "orchestrator/rounds/review_rounds.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

// A blocked tester's reply is quoted up to this many bytes.
constexpr std::size_t kBlockedReplyLimit = 2000;
// Test rounds of one flow; the failures of the last are not sent back.
constexpr std::uint8_t kMaxTestCycles = 3;

// Walks the testers rather than the results, so the report follows the group's tester order
// whatever order the replies came in.
std::string test_report(const ReviewGroup& group) {
    std::string text;
    for (const auto& tester : group.testers) {
        const auto result = group.test_results.find(tester);
        if (result == group.test_results.end()) continue;
        if (!text.empty()) text += "\n\n";
        text += "TESTADOR " + tester + "\n" + result->second;
    }
    return text;
}

// Only the developer's own report is clipped here; the testers' report goes in whole, since it
// carries the reproductions to be fixed.
std::string correction_prompt(const ReviewGroup& group, const std::string& report) {
    return "TAREFA ORIGINAL\n" + group.task.display + "\n\nIMPLEMENTAÇÃO QUE FOI TESTADA\n" +
           clip_text_10k(group.report) + "\n\nRESULTADOS CONSOLIDADOS DOS TESTADORES\n" + report +
           "\n\nCorrija as falhas de produto encontradas nos testes. Analise cada reprodução e implemente as correções "
           "pertinentes; não entregue apenas um plano. Preserve os testes/evidências dos demais testadores e explique "
           "divergências. Relate arquivos alterados e validações reais. Após sua entrega, todos os revisores "
           "configurados revisarão novamente e os testadores receberão uma nova rodada. Não considere os pareceres "
           "anteriores como aprovação do código corrigido.";
}

// The link a correction after tests travels: the first review link, else
// the first configured link among the released test links.
std::optional<records::LinkConfig> correction_link(const CoordinatorState& state, const ReviewGroup& group) {
    if (!group.links.empty()) return group.links.front();
    // The order of the configured links decides, not the order of the released test links. The
    // copy returned stays valid whatever later happens to either list.
    for (const auto& link : state.links)
        if (std::ranges::find(group.test_links, link.id) != group.test_links.end()) return link;
    return std::nullopt;
}

// Each instance gets its own copy of the payload, because the emitter takes it by value and
// consumes it.
void test_progress(CoordinatorLock& lock, const std::vector<std::string>& instances, nlohmann::json payload) {
    for (const auto& instance : instances) agent_event_emit(lock, "test_progress", instance, std::nullopt, payload);
}

// The group must still be in the map: extracting an unknown id would give an empty node with
// nothing to move from.
void tests_passed(CoordinatorLock& lock, const std::string& group_id, const std::string& report) {
    emit_review_progress(lock, group_id, "complete",
                         "Revisões e testes concluídos. Todos os resultados de testes foram declarados aprovados.");
    // Taking the group out ends the round: a later reply for this id finds no group and is
    // dropped. The progress event above needs only the id and goes out while the group is still in
    // place. References into the map entry, such as the caller's, are dead from here on, so the
    // rest works on the local copy.
    auto node = lock->groups.extract(group_id);
    const ReviewGroup group = std::move(node.mapped());
    std::vector<std::string> told = group.testers;
    told.push_back(group.developer);
    for (const auto& instance : told)
        agent_event_emit(lock, "group_complete", instance, std::nullopt,
                         {{"groupId", group_id},
                          {"rootId", group.task.root_id},
                          {"message",
                           "Todos os resultados de testes foram recebidos e declarados aprovados. Fluxo concluído; "
                           "consulte os testes executados e as limitações."},
                          {"text", report}});
    flow_memory_record(lock, group.developer, group.task, group.report, reviewer_verdicts_text(lock.state(), group, 0),
                       report);
    session_pump(lock, group.developer);
}

void tests_failed(CoordinatorLock& lock, const std::string& group_id, const std::string& report) {
    // A copy, so the values used below survive whatever the calls that receive the lock do to the
    // map. An unknown id throws here.
    const ReviewGroup group = lock->groups.at(group_id);
    // The count is only read here. With a limit of 3, a group at 2 still goes back to the
    // developer, while one at 3 is cancelled.
    if (group.task.test_cycles >= kMaxTestCycles) {
        flow_cancel(lock, group_id,
                    "Falhas de produto persistem após três ciclos de testes (até duas correções). Limite atingido; "
                    "consulte os relatórios antes de iniciar outra tarefa.");
        return;
    }
    // Without a link to travel the failures could never reach the developer,
    // who would wait on the round for ever.
    const std::optional<records::LinkConfig> link = correction_link(lock.state(), group);
    if (!link) {
        flow_cancel(lock, group_id, "Não foi possível entregar ao desenvolvedor as falhas encontradas pelos testes.");
        return;
    }
    // Starting from the group's task keeps its root id, display text and test cycle count, so the
    // correction stays in the same flow and the cycle limit still holds across rounds. The link is
    // passed separately to the forwarding call, so the copied link id is cleared.
    FlowTask correction = group.task;
    correction.group = TaskGroup{group_id, 3};
    correction.link_id.reset();
    correction.text = correction_prompt(group, report);
    emit_review_progress(lock, group_id, "test_correction",
                         "Os testes encontraram falhas. Correções devolvidas ao desenvolvedor; haverá nova revisão e "
                         "novos testes.");
    test_progress(
        lock, group.testers,
        {{"groupId", group_id},
         {"rootId", group.task.root_id},
         {"message", "Testes encontraram falhas. Relatórios consolidados encaminhados ao desenvolvedor para correção."},
         {"text", report}});
    // The progress events have already gone out by now, so a refused hand-over has to cancel the
    // flow; otherwise the group would wait for a correction nobody received.
    if (!forward_task_with_limits(lock, group.developer, *link, std::move(correction), "correção após testes"))
        flow_cancel(lock, group_id, "Não foi possível entregar ao desenvolvedor as falhas encontradas pelos testes.");
}

}  // namespace

void test_result_receive(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                         const std::string& group_id, const std::string& reply) {
    const auto found = lock->groups.find(group_id);
    if (found == lock->groups.end()) return;
    // A reference into the map, so the result stored below stays with the group. The branches that
    // cancel or recover return at once and do not touch it again.
    ReviewGroup& group = found->second;
    // Only listed testers are stored, and each once, so the number of results can equal the number
    // of testers only when all have answered.
    if (std::ranges::find(group.testers, instance_id) == group.testers.end() ||
        group.test_results.contains(instance_id))
        return;
    const std::string name = agent_display_name(lock.state(), instance_id);
    // Checked before the test markers, so a reply that carries a blocked marker ends the flow even
    // if it also states a test result.
    if (parse_outcome_marker(reply, kBlockedMarkers)) {
        flow_cancel(lock, group_id,
                    name + " não conseguiu concluir os testes: " + clip_text_with_marker(reply, kBlockedReplyLimit));
        return;
    }
    // Nothing is stored for a reply without a valid marker, so the tester can still answer after
    // recovery. The flow is cancelled only when recovery is refused.
    if (!parse_outcome_marker(reply, kTestMarkers)) {
        if (!protocol_recovery(lock, instance_id, task, reply, RecoveryMode::test_result))
            flow_cancel(lock, group_id,
                        name +
                            " não entregou uma conclusão válida de testes após corrigir o formato. O fluxo não foi "
                            "marcado como concluído.");
        return;
    }
    group.test_results[instance_id] = reply;

    const std::size_t received = group.test_results.size();
    const std::size_t total = group.testers.size();
    const std::string count = std::to_string(received) + "/" + std::to_string(total);
    // With three testers, the second reply reports "2/3" to that tester and the developer alone;
    // the third goes on to the evaluation and tells everyone.
    if (received < total) {
        test_progress(lock, {instance_id, group.developer},
                      {{"groupId", group_id},
                       {"rootId", task.root_id},
                       {"message", "Resultados de testes recebidos: " + count + ". Aguardando os demais testadores."}});
        return;
    }
    // One failure is enough. Each stored reply passed the marker check before it was stored, so
    // anything other than the failure marker counts as a pass.
    const bool failed = std::ranges::any_of(group.test_results, [](const auto& entry) {
        return parse_outcome_marker(entry.second, kTestMarkers) == "KESTROVA_TESTS_FAILED";
    });
    // Built while the group is still in the map, since tests_passed removes it.
    const std::string report = test_report(group);
    std::vector<std::string> told = group.testers;
    told.push_back(group.developer);
    test_progress(lock, told,
                  {{"groupId", group_id},
                   {"rootId", task.root_id},
                   {"message", "Resultados de testes recebidos: " + count + ". " +
                                   (failed ? "Há falhas para corrigir." : "Todos declararam aprovação.")}});
    if (failed)
        tests_failed(lock, group_id, report);
    else
        tests_passed(lock, group_id, report);
}

}  // namespace kestrova::orchestrator
