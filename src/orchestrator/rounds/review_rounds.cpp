/*
 * Opens joint review rounds and releases the tests that follow them. Opening stores a group in the
 * state and sends each reviewer a copy of the task with its own prompt; the verdicts are collected
 * elsewhere, and once they all approve, tests_release takes the group out, chooses the
 * destinations and puts it back for the testers' replies. A round without reviewers goes straight
 * to that release. Sending a task can end the round, so both sending loops look the group up by id
 * before each task. The Coordinator stays locked throughout.
 */
#include "orchestrator/rounds/review_rounds.hpp"

#include <algorithm>

#include "base/uuid.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/flows/flow_memory_record.hpp"
#include "orchestrator/flows/forward_limits.hpp"
#include "orchestrator/rounds/review_progress.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

using records::LinkConfig;

// A verdict quoted to the testers and in the approval is cut to this many bytes.
constexpr std::size_t kApprovalVerdictLimit = 4000;

// Refers to the block of changes above it, so it has to follow the diff in the prompt. The three
// markers it asks for are those verdict_received understands; change them together.
constexpr std::string_view kReviewRequest =
    "Revise a implementação real na pasta configurada; aprovar apenas o plano ou o relato do dev não basta. O bloco "
    "de alterações acima foi capturado pelo Kestrova direto do Git (não foi escrito pelo dev) e já traz o código "
    "alterado: revise a partir dele, sem reler o que já está no bloco. Abra arquivos para o que ele não mostra "
    "(código ao redor, arquivos omitidos ou alterados antes desta rodada) e, OBRIGATORIAMENTE, quando a mudança "
    "afeta chamadores, contratos (assinaturas, tipos, formatos de dados, APIs, esquemas) ou estado compartilhado: "
    "confira nesses pontos se o restante do código continua correto. Na PRIMEIRA linha não vazia responda exatamente "
    "KESTROVA_APPROVED se a implementação foi verificada e aprovada no seu escopo, KESTROVA_CHANGES se há correções "
    "necessárias, ou KESTROVA_BLOCKED se acesso, ferramentas ou informações impedem uma revisão real. Depois indique "
    "os arquivos conferidos, achados e limitações. Não aprove condicionalmente dizendo que não conseguiu ler. Esses "
    "marcadores não são prova de testes nem garantia de ausência de bugs; não afirme verificações que não executou.";

// Sent after the diff as well. Its passed and failed markers have to agree with kTestMarkers, and
// the blocked one with kBlockedMarkers.
constexpr std::string_view kTestRequest =
    "Na pasta configurada, rode SEMPRE a suíte automática completa do projeto: ela pega regressões no que esta tarefa "
    "não tocou. Depois teste na prática o que esta tarefa mudou, a partir do bloco de alterações: o comportamento "
    "novo, seus casos de borda e os efeitos colaterais prováveis em quem usa o código alterado. Não repita testes "
    "manuais de funcionalidades que a tarefa não tocou. Relate comandos, resultados, falhas, passos de reprodução e "
    "limitações. Não edite a implementação. Na PRIMEIRA linha não vazia responda KESTROVA_TESTS_PASSED se as "
    "validações executadas passaram e não há falhas pendentes no escopo, KESTROVA_TESTS_FAILED se encontrou falhas "
    "no produto a corrigir, ou KESTROVA_BLOCKED se ambiente/acesso/ferramentas impediram concluir os testes. Achados "
    "menores também exigem decisão explícita: se precisam de correção, use FAILED. Não afirme testes que não executou "
    "nem sucesso quando só houve análise. O coordenador devolve falhas ao desenvolvedor responsável pela tarefa, sem "
    "precisar de uma seta de retorno. Após correção, a implementação passará pelos revisores e pelos testes "
    "novamente.";

// A destination that would refuse the task: no open session, or a full queue.
bool unavailable(CoordinatorState& state, const std::string& instance_id) {
    const CoordinatedSession* session = session_lookup(state, instance_id);
    return !session || session->closed() || session->queue.size() >= kMaxQueuedTasks;
}

// Adds the link once, however often the task passes it.
void visit(FlowTask& task, const std::string& link_id) {
    if (std::ranges::find(task.visited, link_id) == task.visited.end()) task.visited.push_back(link_id);
}

// Each reviewer gets its own link's instructions, context and round limit, so the prompts of one
// round can differ. The report is clipped, while the changes go in as they were prepared.
std::string review_prompt(const ReviewGroup& group, const LinkConfig& link, const std::string& changes) {
    return "REVISÃO AUTOMÁTICA · rodada " + std::to_string(group.round) + "/" + std::to_string(link_round_limit(link)) +
           "\nTAREFA ORIGINAL\n" + group.task.display + "\n\nINSTRUÇÃO DA LIGAÇÃO\n" + link.instructions +
           "\n\nCONTEXTO ADICIONAL\n" + link.context + "\n\nRELATO DO DESENVOLVEDOR\n" + clip_text_10k(group.report) +
           "\n\nALTERAÇÕES NA PASTA (a primeira linha diz com o que foi comparado)\n" + changes + "\n\n" +
           std::string(kReviewRequest);
}

std::string test_prompt(const ReviewGroup& group, const LinkConfig& link, const std::string& approval,
                        const std::string& changes) {
    return "TAREFA ORIGINAL\n" + group.task.display + "\n\nIMPLEMENTAÇÃO RECEBIDA PARA TESTES\n" +
           clip_text_10k(group.report) + "\n\nPARECERES DOS REVISORES (se configurados)\n" + approval +
           "\n\nINSTRUÇÃO PARA TESTES\n" + link.instructions + "\n" + link.context +
           "\n\nALTERAÇÕES DA IMPLEMENTAÇÃO (a primeira linha diz com o que foi comparado)\n" + changes + "\n\n" +
           std::string(kTestRequest);
}

// Enabled forward links from the developer or one of its reviewers that the
// work has not passed yet, one per destination, in configuration order.
std::vector<LinkConfig> test_links_choose(const CoordinatorState& state, const ReviewGroup& group) {
    // Reviewers count as sources too, so tests can be linked after a reviewer instead of after the
    // developer.
    const auto from_round = [&](const std::string& source) {
        return source == group.developer ||
               std::ranges::any_of(group.links, [&](const LinkConfig& link) { return link.target == source; });
    };
    std::vector<LinkConfig> chosen;
    for (const auto& link : state.links) {
        if (!link.enabled || link.mode != records::LinkMode::forward || !from_round(link.source)) continue;
        if (std::ranges::find(group.task.visited, link.id) != group.task.visited.end()) continue;
        // The first configured link wins: with developer to T and reviewer to T both enabled, T is
        // tested once and gets the instructions of the earlier link.
        if (std::ranges::any_of(chosen, [&](const LinkConfig& taken) { return taken.target == link.target; })) continue;
        chosen.push_back(link);
    }
    return chosen;
}

}  // namespace

// Names reviewers by display name, in link order, and leaves out those without a verdict. A limit
// of 0 quotes the verdicts whole.
std::string reviewer_verdicts_text(const CoordinatorState& state, const ReviewGroup& group, std::size_t verdict_limit) {
    std::string text;
    for (const auto& link : group.links) {
        const auto verdict = group.verdicts.find(link.id);
        if (verdict == group.verdicts.end()) continue;
        if (!text.empty()) text += "\n\n";
        text += "REVISOR " + agent_display_name(state, link.target) + "\n" +
                (verdict_limit ? clip_text_with_marker(verdict->second, verdict_limit) : verdict->second);
    }
    return text;
}

// Either the round opens or the developer gets needs_attention and no group is stored.
// Availability is checked for all reviewers before the first task goes out, so a closed session
// does not leave a round half sent.
void review_round_open(CoordinatorLock& lock, const std::string& developer, FlowTask task,
                       const std::vector<LinkConfig>& links, std::uint8_t round, const std::string& report,
                       const std::string& diff) {
    CoordinatorState& state = lock.state();
    const bool refused =
        state.groups.size() >= kMaxReviewGroups ||
        std::ranges::any_of(links, [&](const LinkConfig& link) { return unavailable(state, link.target); }) ||
        std::ranges::any_of(state.groups, [&](const auto& entry) { return entry.second.developer == developer; });
    if (refused) {
        agent_event_emit(lock, "needs_attention", developer, std::nullopt,
                         {{"rootId", task.root_id},
                          {"message",
                           "Não foi possível abrir a revisão conjunta. Abra todos os revisores e confira as filas "
                           "antes de reenviar."}});
        return;
    }

    const std::string id = uuid_v4();
    // The stored task is the template for the reviews, corrections and tests of this round, each
    // of which sets its own group and link, so none may be left over from an earlier step.
    task.link_id.reset();
    task.group.reset();
    ReviewGroup group{developer, links, std::move(task), report, diff};
    group.round = round;
    state.groups[id] = std::move(group);
    // Nothing to review: the release finds the new group at once and reports it with an empty
    // approval text.
    if (links.empty()) return tests_release(lock, id);

    emit_review_progress(lock, id, "collecting",
                         "Pareceres recebidos: 0/" + std::to_string(links.size()) +
                             ". Aguardando os revisores da rodada " + std::to_string(round) + ".");
    for (const auto& link : links) {
        // Found again each time: a task the reviewer's adapter could not
        // take ends the round on the way.
        const auto opened = state.groups.find(id);
        if (opened == state.groups.end()) return;
        FlowTask review = opened->second.task;
        // Stage 0 marks the reply as a verdict, and the link id set next is the key under which it
        // is counted. Without it verdict_received would drop the reply.
        review.group = TaskGroup{id, 0};
        review.link_id = link.id;
        visit(review, link.id);
        // Prepared per reviewer and flow root, because what is sent can depend on the diff this
        // reviewer had before.
        const std::string changes = deliver_round_diff(state, link.target, review.root_id, opened->second.diff);
        review.text = review_prompt(opened->second, link, changes);
        // Reviewers earlier in the list may already have their tasks. The whole round is
        // cancelled, since it could never collect all its verdicts.
        if (!forward_task_with_limits(lock, link.target, link, std::move(review), "revisão")) {
            flow_cancel(lock, id, "Falha ao entregar uma revisão. A rodada conjunta foi cancelada.");
            return;
        }
    }
}

// Ends the review part of a round and sends the work on to the tests, or completes the flow if no
// destination is configured. Approval is not checked here; the caller must have established it.
void tests_release(CoordinatorLock& lock, const std::string& group_id) {
    CoordinatorState& state = lock.state();
    // Taking the group out makes the release happen once: a second call with the same id finds
    // nothing and returns. It also means that the early returns below leave no open round behind.
    auto node = state.groups.extract(group_id);
    if (!node) return;
    ReviewGroup group = std::move(node.mapped());
    const std::string approval = reviewer_verdicts_text(state, group, kApprovalVerdictLimit);
    // Copied because the group is moved back into the state before the loop that still needs the
    // root id.
    const std::string root = group.task.root_id;
    agent_event_emit(lock, "group_approved", group.developer, std::nullopt,
                     {{"groupId", group_id},
                      {"rootId", root},
                      {"round", group.round},
                      {"message", "Etapa de revisão concluída. Liberando testes uma única vez por destino."},
                      {"text", approval}});

    const std::vector<LinkConfig> chosen = test_links_choose(state, group);
    // Checked for all destinations before any test is sent. If one is missing the round is over,
    // although approved, and the developer has to be given the task again.
    if (std::ranges::any_of(chosen, [&](const LinkConfig& link) { return unavailable(state, link.target); })) {
        agent_event_emit(lock, "needs_attention", group.developer, std::nullopt,
                         {{"rootId", root},
                          {"message",
                           "Revisões aprovadas, mas um destino de testes não está disponível. Abra as sessões antes "
                           "de iniciar uma nova tarefa."}});
        session_pump(lock, group.developer);
        return;
    }
    // Recorded in the stored task, so every test task copied from it carries the review links as
    // already passed.
    for (const auto& link : group.links) visit(group.task, link.id);
    group.testers.clear();
    group.test_links.clear();
    // Both lists are filled in the same order, so the tester and the link at one index belong
    // together.
    for (const auto& link : chosen) {
        group.testers.push_back(link.target);
        group.test_links.push_back(link.id);
    }
    // Raised before the test tasks are copied, so they all carry the number of the cycle they
    // belong to.
    ++group.task.test_cycles;

    // Without a next step the flow is finished: the report and the approval are handed on for the
    // memory record, with an empty last argument as there is no test text.
    if (chosen.empty()) {
        agent_event_emit(lock, "group_complete", group.developer, std::nullopt,
                         {{"message", "Revisão conjunta aprovada. Nenhum destino seguinte configurado."}});
        flow_memory_record(lock, group.developer, group.task, clip_text_10k(group.report), approval, "");
        session_pump(lock, group.developer);
        return;
    }
    // Goes back under the same id, because joint_review_reply drops a reply whose group it cannot
    // find.
    state.groups[group_id] = std::move(group);
    for (const auto& link : chosen) {
        const auto released = state.groups.find(group_id);
        if (released == state.groups.end()) return;
        FlowTask test = released->second.task;
        // Stage 1 sends the reply to test_result_receive. The link id is cleared, and the link is
        // noted in visited instead.
        test.group = TaskGroup{group_id, 1};
        test.link_id.reset();
        test.visited.push_back(link.id);
        const std::string changes = deliver_round_diff(state, link.target, root, released->second.diff);
        test.text = test_prompt(released->second, link, approval, changes);
        // As with the reviews, one failed delivery cancels the round, even if other testers
        // already have their tasks.
        if (!forward_task_with_limits(lock, link.target, link, std::move(test), "testes após aprovação conjunta")) {
            flow_cancel(lock, group_id, "Falha ao entregar os testes finais.");
            return;
        }
    }
}

}  // namespace kestrova::orchestrator
