// Joint review and test rounds without processes: the rounds' decisions,
// texts and refusals, with the adapters' replies played by the test.
#include "orchestrator/rounds/review_rounds.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/record/record_io.hpp"
#include "orchestrator/agent_configure.hpp"
#include "orchestrator/flows/flow_memory_record.hpp"
#include "orchestrator/rounds/review_progress.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "tests/orchestrator/session_bench.hpp"

namespace kestrova::orchestrator {
namespace {

using records::AgentEvent;
using records::LinkConfig;
using records::LinkMode;
using records::Role;

using testing::kDisplay;
using testing::kRoot;
// The marker stands alone on the first line and a free report follows. deliver() sends this text
// by default, and PromptsQuoteTheRoundInOrder expects both lines whole under RELATO DO
// DESENVOLVEDOR.
constexpr const char* kDelivered = "KESTROVA_IMPLEMENTED\nBusca feita.";

// Builds an enabled link whose instructions and context are derived from its id, so a prompt shows
// which link it was built from: "l1" gives "Foco l1" and "Contexto l1". Expected texts below spell
// these strings out, so changing them here breaks those comparisons.
LinkConfig make_link(const std::string& id, const std::string& source, const std::string& target, LinkMode mode,
                     std::uint8_t max_rounds = 3) {
    LinkConfig link;
    link.id = id;
    link.source = source;
    link.target = target;
    link.mode = mode;
    link.enabled = true;
    link.instructions = "Foco " + id;
    link.context = "Contexto " + id;
    link.max_rounds = max_rounds;
    return link;
}

// The source is fixed to dev, the developer of the rounds in this suite. A review link that starts
// elsewhere needs make_link, as l9 from r1 to r2 does.
LinkConfig review(const std::string& id, const std::string& target, std::uint8_t max_rounds = 3) {
    return make_link(id, "dev", target, LinkMode::review, max_rounds);
}

// Keeps the default max_rounds of 3. From dev such a link names a tester of the round; x1, from r1
// to t2, is used as a link outside it.
LinkConfig forward(const std::string& id, const std::string& source, const std::string& target) {
    return make_link(id, source, target, LinkMode::forward);
}

// dev develops, r1 and r2 review, t1 and t2 test; off is a reviewer without a session.
class Rounds : public testing::SessionBench {
public:
    // The display names matter as much as the ids, because some expected messages quote the name
    // ("Rui não retornou", "Téo não conseguiu") and others the id ("Revisão bloqueada por r1").
    // dev comes first, which agents.front() relies on later.
    Rounds()
        : SessionBench({{"dev", "Dora", Role::Desenvolvedor},
                        {"r1", "Rui", Role::Revisor},
                        {"r2", "Rita", Role::Revisor},
                        {"t1", "Téo", Role::Testador},
                        {"t2", "Tais", Role::Testador},
                        {"off", "Olga", Role::Revisor, false}}) {}

    // dev finishes a task of kRoot with `report` while `links` are configured.
    void deliver(CoordinatorLock& held, const std::vector<LinkConfig>& links, const std::string& report = kDelivered) {
        // The links have to be in place before the reply, since the reply is what opens the round
        // from them. The task is planted by hand with kRoot as its root, so that payloads can be
        // compared with a known rootId. When this returns, the reviewers, or the testers if there
        // are no reviewers, already hold their tasks unless the round was refused.
        held->links = links;
        FlowTask task = task_new(kDisplay);
        task.root_id = kRoot;
        held->sessions["dev"].current_task = std::move(task);
        reply(held, "dev", report);
    }

    // The text of the task the instance is working on ("" when none).
    static std::string working_on(CoordinatorLock& held, const std::string& id) {
        const auto& task = held->sessions[id].current_task;
        return task ? task->text : "";
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion needs a function that returns void.
    // The empty case is handled apart, since begin() of an empty map must not be dereferenced; the
    // caller then gets "".
    static std::string only_group(CoordinatorLock& held) {
        EXPECT_EQ(held->groups.size(), 1u);
        return held->groups.empty() ? "" : held->groups.begin()->first;
    }

    // Lets the events announced so far reach `sent`; the same hold goes on.
    void settle() {
        // The reference that lock() returns is dropped, and callers go on using the `held` they
        // already have.
        unlock();
        lock();
    }

    // Flow events that reached `sent` since the last call, as "kind@instance#link".
    std::vector<std::string> news() {
        // Kinds outside this list, such as "state", "result", "review_progress" and
        // "test_progress", stay invisible here. Events must have reached `sent` first, so call
        // this after settle() or unlock().
        std::vector<std::string> seen =
            events({"delivery", "approved", "group_approved", "group_complete", "limit", "needs_attention",
                    "flow_cancelled", "protocol_retry", "memory_record"});
        // seen_ is an offset into the filtered list and not into `sent`, so it stays valid only
        // while the list of kinds above is the same on each call. The cast is there because
        // iterator offsets are signed.
        std::vector<std::string> fresh(seen.begin() + static_cast<std::ptrdiff_t>(seen_), seen.end());
        seen_ = seen.size();
        return fresh;
    }

private:
    // How many events of the filtered list news() has already handed out.
    std::size_t seen_ = 0;
};

// Without a line break find() gives npos and substr() takes the whole text, so a one-line or empty
// text comes back as it is.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each row opens a round with one reviewer per value and has r1 ask for changes until the flow
// ends. With {2, 3} the prompts say 1/2 and 1/3; round 1 goes back to dev, and the changes of
// round 2 end the flow although the second link alone would allow a third.
TEST(JointReview, RoundLimitsComeFromTheLinksMaxRounds) {
    struct Row {
        std::string name;
        std::vector<nlohmann::json> max_rounds;  // one review link per value; null: the member left out
        std::vector<std::string> first_lines;    // of round 1's review prompts
        int limit_round;                         // the round whose changes end the flow
    } rows[] = {
        {"0 counts as 1", {0}, {"REVISÃO AUTOMÁTICA · rodada 1/1"}, 1},
        {"1", {1}, {"REVISÃO AUTOMÁTICA · rodada 1/1"}, 1},
        {"2", {2}, {"REVISÃO AUTOMÁTICA · rodada 1/2"}, 2},
        {"3", {3}, {"REVISÃO AUTOMÁTICA · rodada 1/3"}, 3},
        {"7 counts as 3", {7}, {"REVISÃO AUTOMÁTICA · rodada 1/3"}, 3},
        {"missing reads as 3", {nullptr}, {"REVISÃO AUTOMÁTICA · rodada 1/3"}, 3},
        {"2 beside 3: the fewer holds",
         {2, 3},
         {"REVISÃO AUTOMÁTICA · rodada 1/2", "REVISÃO AUTOMÁTICA · rodada 1/3"},
         2},
    };
    for (const auto& row : rows) {
        // A new bench per row keeps groups, sessions and sent events of one row out of the next.
        Rounds bench;
        auto& held = bench.lock();
        std::vector<LinkConfig> links;
        for (std::size_t i = 0; i < row.max_rounds.size(); ++i) {
            // The link goes through the JSON reader instead of make_link, which would fill
            // max_rounds itself; this way a left-out maxRounds takes the reader's path and ends up
            // as 3. No instructions are given, which shows later as an empty focus.
            nlohmann::json value = {{"id", "l" + std::to_string(i + 1)},
                                    {"source", "dev"},
                                    {"target", "r" + std::to_string(i + 1)},
                                    {"mode", "review"},
                                    {"enabled", true}};
            // A null value leaves the member out altogether; it does not write a JSON null.
            if (!row.max_rounds[i].is_null()) value["maxRounds"] = row.max_rounds[i];
            links.push_back(records::from_value_ref<LinkConfig>(value));
        }
        bench.deliver(held, links);
        for (std::size_t i = 0; i < links.size(); ++i)
            EXPECT_EQ(first_line(Rounds::working_on(held, links[i].target)), row.first_lines[i]) << row.name;

        // One pass per round: verdicts come in, and dev corrects as long as a further round is
        // allowed.
        for (int round = 1; round <= row.limit_round; ++round) {
            // The group is looked up anew in each pass, so the test does not depend on a
            // correction keeping the same group id.
            const std::string group = Rounds::only_group(held);
            EXPECT_EQ(held->groups[group].round, round) << row.name;
            bench.reply(held, "r1", "KESTROVA_CHANGES\nFalta validar a entrada.");
            // r2 approves in every round, which shows that a single request for changes is enough
            // to send the work back. The round is decided only once both verdicts are in.
            if (links.size() > 1) bench.reply(held, "r2", "KESTROVA_APPROVED");
            // After the last allowed round dev gets no correction task, so there is nothing for it
            // to answer. In the rows with limit 1 this branch is not entered at all.
            if (round < row.limit_round) {
                ASSERT_TRUE(Rounds::working_on(held, "dev").starts_with("TAREFA ORIGINAL")) << row.name;
                bench.reply(held, "dev", "KESTROVA_IMPLEMENTED\nValidei a entrada.");
            }
        }
        EXPECT_TRUE(held->groups.empty()) << row.name;
        bench.unlock();
        // last() gives a null pointer when no such event was sent, hence the fatal assertion
        // before it is read.
        const AgentEvent* limit = bench.last("limit");
        ASSERT_NE(limit, nullptr) << row.name;
        EXPECT_EQ(limit->instance_id, "dev");
        EXPECT_EQ(limit->payload["message"],
                  "Limite de rodadas da revisão conjunta atingido. Testes não liberados. Uma rodada não inclui "
                  "tentativa de correção; use duas ou três para permitir retorno ao desenvolvedor.");
        // "FOCO: " is followed by nothing because the JSON links carry no instructions. Only the
        // beginning is compared, as r2's approval is also part of the round in the row with two
        // links.
        EXPECT_TRUE(limit->payload["text"].get<std::string>().starts_with(
            "REVISOR r1 · FOCO: \nKESTROVA_CHANGES\nFalta validar a entrada."))
            << row.name;
    }
}

// The group is planted directly and the progress function called by itself, so `sent` holds
// nothing but its events. The developer is told isDeveloper and waiting in every row; a reviewer
// is waiting once the verdict of its link is in.
TEST(JointReview, ProgressTellsEachParticipantItsOwnPart) {
    struct Expected {
        std::string instance;
        bool developer;
        bool waiting;
    };
    struct Row {
        std::string name;
        std::vector<LinkConfig> links;
        std::vector<std::string> verdicts;  // link ids that delivered
        std::string message;
        // The message with the count put in front, for example "Pareceres recebidos: 1/2. " for
        // one verdict out of two links. The count is not added when the message already holds it
        // or when the round has no review links.
        std::string shown;
        // One entry per event, in the order in which they must be sent: a9, dev, r2, and not the
        // order of the links. A developer who is also a reviewer appears once, as developer, and
        // counts as waiting even though its own verdict is still due.
        std::vector<Expected> told;
    } rows[] = {
        {"first of two verdicts",
         {review("l1", "r1"), review("l2", "r2")},
         {"l1"},
         "Aguardando os demais revisores.",
         "Pareceres recebidos: 1/2. Aguardando os demais revisores.",
         {{"dev", true, true}, {"r1", false, true}, {"r2", false, false}}},
        {"a message that holds the count is kept",
         {review("l1", "r1"), review("l2", "r2")},
         {"l2"},
         "Pareceres recebidos: 1/2. Aguardando os demais revisores.",
         "Pareceres recebidos: 1/2. Aguardando os demais revisores.",
         {{"dev", true, true}, {"r1", false, false}, {"r2", false, true}}},
        {"a developer who also reviews hears it once",
         {review("l1", "dev"), review("l2", "r1")},
         {},
         "Aguardando os revisores da rodada 1.",
         "Pareceres recebidos: 0/2. Aguardando os revisores da rodada 1.",
         {{"dev", true, true}, {"r1", false, false}}},
        {"participants in byte order of their ids",
         {review("l1", "r2"), review("l2", "a9")},
         {"l1", "l2"},
         "Todos aprovaram.",
         "Pareceres recebidos: 2/2. Todos aprovaram.",
         {{"a9", false, true}, {"dev", true, true}, {"r2", false, true}}},
        {"no reviewers: the message as given",
         {},
         {},
         "Revisões e testes concluídos.",
         "Revisões e testes concluídos.",
         {{"dev", true, true}}},
    };
    for (const auto& row : rows) {
        Rounds bench;
        auto& held = bench.lock();
        ReviewGroup group;
        group.developer = "dev";
        group.links = row.links;
        group.task.root_id = kRoot;
        // The payload must take its round from the group: it reads 2 even in the row whose message
        // speaks of "rodada 1".
        group.round = 2;
        // Verdicts are keyed by link id, not by reviewer. The number of entries is the "received"
        // of the payload, and the number of links is its "total".
        for (const auto& id : row.verdicts) group.verdicts[id] = "KESTROVA_APPROVED";
        held->groups["g1"] = group;
        emit_review_progress(held, "g1", "collecting", row.message);
        emit_review_progress(held, "g9", "collecting", row.message);  // no such group: nothing
        bench.unlock();
        // The exact count also proves that the call for g9 added nothing. It is fatal because the
        // loop below indexes `sent` by the rows of `told`.
        ASSERT_EQ(bench.sent.size(), row.told.size()) << row.name;
        for (std::size_t i = 0; i < row.told.size(); ++i) {
            const AgentEvent& event = bench.sent[i];
            EXPECT_EQ(event.kind, "review_progress");
            EXPECT_EQ(event.instance_id, row.told[i].instance) << row.name;
            EXPECT_EQ(event.link_id, std::nullopt);
            // The payload is compared whole, so a member added to or dropped from it fails here
            // too.
            EXPECT_EQ(event.payload, nlohmann::json({{"groupId", "g1"},
                                                     {"rootId", kRoot},
                                                     {"round", 2},
                                                     {"received", row.verdicts.size()},
                                                     {"total", row.links.size()},
                                                     {"phase", "collecting"},
                                                     {"message", row.shown},
                                                     {"isDeveloper", row.told[i].developer},
                                                     {"waiting", row.told[i].waiting}}))
                << row.name;
        }
    }
}

// Checks the choice by itself through memory_recorder_choose, then the same cards through
// flow_memory_record. The developer's own card wins if it may write; otherwise the first agent of
// its workspace with a write card is taken, and if there is none nothing is sent.
TEST(FlowMemoryRecord, TheRecorderIsAnAgentOfTheWorkspaceThatMayWrite) {
    struct Row {
        std::string name;
        std::function<void(CoordinatorState&)> cards;
        // The id of the chosen agent, or nullopt when nobody may write. Having a session plays no
        // part in the choice: off is chosen and the sending then fails.
        std::optional<std::string> recorder;
        // When the recorder is another agent both it and the developer are told; when the
        // developer records its own flow there is a single event.
        std::vector<std::string> events;
    };
    // Workspace and project are named after the agent, so the prompt reveals whose card was
    // quoted: r2 gives "ws-r2" and "proj-r2". The id must be one of the bench's agents, because
    // the result of find is dereferenced at once.
    const auto card = [](CoordinatorState& state, const std::string& id, records::Access access) {
        auto& agent = *std::ranges::find(state.agents, id, &records::AgentConfig::id);
        agent.memory = records::MemoryLink{"ws-" + id, "proj-" + id, access, std::nullopt};
    };
    const Row rows[] = {
        {"the developer's own write card",
         [&](CoordinatorState& s) { card(s, "dev", records::Access::write), card(s, "r1", records::Access::write); },
         "dev",
         {"memory_record@dev"}},
        {"a read card: the first agent of the workspace that may write",
         [&](CoordinatorState& s) {
             // dev has a card but may only read, so it is passed over. r2 and t1 may both write,
             // and r2 wins because it comes earlier in the list of agents.
             card(s, "dev", records::Access::read), card(s, "r2", records::Access::write),
                 card(s, "t1", records::Access::write);
         },
         "r2",
         {"memory_record@dev", "memory_record@r2"}},
        {"never an agent of another workspace",
         [&](CoordinatorState& s) {
             // The single write card belongs to r1, which is then moved to workspace w2. That
             // leaves dev's workspace without anyone who may write.
             card(s, "r1", records::Access::write);
             std::ranges::find(s.agents, "r1", &records::AgentConfig::id)->workspace_id = "w2";
         },
         std::nullopt,
         {}},
        {"no card that may write: nothing",
         [&](CoordinatorState& s) { card(s, "r1", records::Access::read); },
         std::nullopt,
         {}},
        {"a recorder without a session: the developer hears why",
         [&](CoordinatorState& s) { card(s, "off", records::Access::write); },
         "off",
         {"needs_attention@dev"}},
    };
    for (const auto& row : rows) {
        Rounds bench;
        auto& held = bench.lock();
        row.cards(held.state());
        Rounds::cards_sent(held);
        // The choice is a pointer into the state's agents, null when there is none. It is turned
        // into an optional id so that both cases compare in one expression.
        const records::AgentConfig* chosen = memory_recorder_choose(held.state(), "dev");
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, row.recorder) << row.name;
        FlowTask task = task_new(kDisplay);
        task.root_id = kRoot;
        // An arbitrary step count that must turn up unchanged on the record task: the recording
        // goes on with the flow's root, display and steps and does not begin a count of its own.
        task.steps = 4;
        flow_memory_record(held, "dev", task, "Relato.", "", "");
        // off is left out because it has no session that could hold a task. The test on
        // row.recorder comes first and guards the dereference after it.
        if (row.recorder && *row.recorder != "off") {
            const auto& record = held->sessions[*row.recorder].current_task;
            ASSERT_TRUE(record) << row.name;
            EXPECT_TRUE(record->memory_record);
            EXPECT_EQ(record->root_id, kRoot);
            EXPECT_EQ(record->steps, 4);
            EXPECT_EQ(record->display, kDisplay);
            EXPECT_NE(record->text.find("workspace=\"ws-" + *row.recorder + "\" e project=\"proj-" + *row.recorder),
                      std::string::npos)
                << row.name;
        }
        bench.unlock();
        EXPECT_EQ(bench.events({"memory_record", "needs_attention"}), row.events) << row.name;
        // The message names the recorder by display name, "Dora" for dev and "Rita" for r2. Rows
        // in which nobody was asked have no such event and skip the check.
        if (const AgentEvent* told = bench.last("memory_record"))
            EXPECT_EQ(told->payload,
                      nlohmann::json({{"rootId", kRoot},
                                      {"message", "Registro do fluxo na memória solicitado a " +
                                                      std::string(*row.recorder == "dev" ? "Dora" : "Rita") + "."}}));
        // Here the recorder is named by its id, off. The flow still counts as concluded; the
        // developer just learns why it was not recorded.
        if (const AgentEvent* refused = bench.last("needs_attention"))
            EXPECT_EQ(refused->payload,
                      nlohmann::json({{"message",
                                       "O fluxo foi concluído, mas não foi registrado na memória: Abra a "
                                       "sessão coordenada de off antes de enviar a tarefa."}}));
    }
}

// Two records are queued for the same session. The first has an overlong task and report and
// neither verdicts nor test results; the second has a short report and both, so together they
// cover truncation, the fallback sentences and the heading that mentions tests.
TEST(FlowMemoryRecord, ThePromptQuotesTheFlowWithinItsLimits) {
    Rounds bench;
    auto& held = bench.lock();
    // The front agent is dev, the first one in the bench's constructor.
    held->agents.front().memory = records::MemoryLink{"loja", "busca", records::Access::write, std::nullopt};
    Rounds::cards_sent(held);
    held->sessions["dev"].auto_turn = true;  // busy: the record waits in the queue
    // This is 8001 bytes long, since "é" takes two bytes in UTF-8. The expected prompt keeps the
    // 7999 letters and then the truncation note: a character that does not fit is dropped whole
    // instead of being cut in half, which would leave invalid text.
    FlowTask task = task_new(std::string(7999, 'd') + "é");
    task.root_id = kRoot;
    // With 12,001 bytes the report is one over what the prompt keeps; 12,000 letters and the
    // truncation note are expected.
    flow_memory_record(held, "dev", task, std::string(12'001, 'r'), "", "");
    flow_memory_record(held, "dev", task, "Relato.", "REVISOR Rui\nKESTROVA_APPROVED", "TESTADOR t1\nok");
    // The fixed text is split at this point because " e testes" goes in between when the flow had
    // test results, and nothing does when it had none.
    const std::string head =
        "REGISTRO NA MEMÓRIA · fluxo concluído\nO fluxo abaixo passou por todas as etapas configuradas (implementação, "
        "revisões";
    const std::string rule =
        "). Registre o conhecimento durável dele com UMA chamada a memory_write_page, com workspace=\"loja\" e "
        "project=\"busca\". Use um path em decisions/ (decisão ou mudança de comportamento) ou procedures/ (como fazer "
        "algo), com nome curto em kebab-case. Conteúdo curto, em português: o que foi feito e por quê; arquivos "
        "alterados; o que os revisores apontaram e como foi resolvido; decisões e limitações. Não copie os relatórios "
        "inteiros, não inclua segredos e não altere arquivos do projeto. Na primeira linha não vazia responda "
        "exatamente KESTROVA_MEMORY_SAVED e, na linha seguinte, o path gravado. Se não conseguir gravar, responda "
        "KESTROVA_BLOCKED e explique.\n\nTAREFA ORIGINAL\n" +
        std::string(7999, 'd') + "\n[conteúdo truncado]\n\nRELATO DO DESENVOLVEDOR\n";
    // A reference to the session's own queue, read while the lock is still held.
    const auto& queue = held->sessions["dev"].queue;
    ASSERT_EQ(queue.size(), 2u);
    // Empty verdicts and results become a sentence each, so the section headings are not left
    // without content.
    EXPECT_EQ(queue[0].text, head + rule + std::string(12'000, 'r') +
                                 "\n[conteúdo truncado]\n\nPARECERES DOS REVISORES\nSem revisores configurados.\n\n"
                                 "RESULTADOS DOS TESTES\nSem testes configurados.");
    // The short report is quoted in full with no truncation note, while the task, the same as in
    // the first record, is still cut.
    EXPECT_EQ(queue[1].text, head + " e testes" + rule +
                                 "Relato.\n\nPARECERES DOS REVISORES\nREVISOR Rui\nKESTROVA_APPROVED\n\nRESULTADOS DOS "
                                 "TESTES\nTESTADOR t1\nok");
}

// Plays one flow from end to end: delivery, changes, correction, approval, failed tests, another
// correction. Whole prompts are compared, so any change to their wording or to the order of their
// sections has to be made here as well.
TEST(JointReview, PromptsQuoteTheRoundInOrder) {
    Rounds bench;
    auto& held = bench.lock();
    // The change block as it arrives with the reply. Its first line says what the folder was
    // compared with, and the prompts must keep that line first.
    const std::string diff =
        "Comparação: pasta no início desta tarefa → agora (só o que esta tarefa mudou).\n"
        "diff --git a/busca.cpp b/busca.cpp\n--- a/busca.cpp\n+++ b/busca.cpp\n+nova linha\n";
    // The block as prompts show it: a summary of the files is inserted between the comparison line
    // and the diff. The single line "+nova linha" makes +1, and the "+++" header is not counted.
    // The escape takes exactly four hex digits, so the 0 after 2212 is the count of removed lines
    // behind a minus sign.
    const std::string changes =
        "Comparação: pasta no início desta tarefa → agora (só o que esta tarefa mudou).\nARQUIVOS ALTERADOS (1): "
        "busca.cpp (+1 \u22120)\n\ndiff --git a/busca.cpp b/busca.cpp\n--- a/busca.cpp\n+++ b/busca.cpp\n+nova linha\n";
    // With both kinds of link present the tester has to wait: t1 gets its task only after r1 has
    // approved.
    held->links = {review("l1", "r1"), forward("f1", "dev", "t1")};
    // The task is set up by hand because deliver() has no parameter for the diff.
    FlowTask task = task_new(kDisplay);
    task.root_id = kRoot;
    held->sessions["dev"].current_task = std::move(task);
    bench.reply(held, "dev", kDelivered, diff);

    // The order is task, the link's own instructions and context, the developer's report with its
    // marker line, then the changes and the closing rules.
    EXPECT_EQ(Rounds::working_on(held, "r1"),
              "REVISÃO AUTOMÁTICA · rodada 1/3\nTAREFA ORIGINAL\nImplemente a busca por nome.\n\nINSTRUÇÃO DA "
              "LIGAÇÃO\nFoco l1\n\nCONTEXTO ADICIONAL\nContexto l1\n\nRELATO DO DESENVOLVEDOR\n" +
                  std::string(kDelivered) + "\n\nALTERAÇÕES NA PASTA (a primeira linha diz com o que foi comparado)\n" +
                  changes +
                  "\n\nRevise a implementação real na pasta configurada; aprovar apenas o plano ou o relato do dev "
                  "não basta. O bloco de alterações acima foi capturado pelo Kestrova direto do Git (não foi escrito "
                  "pelo dev) e já traz o código alterado: revise a partir dele, sem reler o que já está no bloco. Abra "
                  "arquivos para o que ele não mostra (código ao redor, arquivos omitidos ou alterados antes desta "
                  "rodada) e, OBRIGATORIAMENTE, quando a mudança afeta chamadores, contratos (assinaturas, tipos, "
                  "formatos de dados, APIs, esquemas) ou estado compartilhado: confira nesses pontos se o restante do "
                  "código continua correto. Na PRIMEIRA linha não vazia responda exatamente KESTROVA_APPROVED se a "
                  "implementação foi verificada e aprovada no seu escopo, KESTROVA_CHANGES se há correções "
                  "necessárias, ou KESTROVA_BLOCKED se acesso, ferramentas ou informações impedem uma revisão real. "
                  "Depois indique os arquivos conferidos, achados e limitações. Não aprove condicionalmente dizendo "
                  "que não conseguiu ler. Esses marcadores não são prova de testes nem garantia de ausência de bugs; "
                  "não afirme verificações que não executou.");

    bench.reply(held, "r1", "KESTROVA_CHANGES\nFalta o caso vazio.");
    // r1 is the sole reviewer, so its verdict closes the round at once and dev gets the
    // consolidated findings. Here a verdict is headed by the reviewer's id and the focus of its
    // link.
    EXPECT_EQ(Rounds::working_on(held, "dev"),
              "TAREFA ORIGINAL\nImplemente a busca por nome.\n\nPARECERES CONSOLIDADOS DA RODADA 1\nREVISOR r1 · FOCO: "
              "Foco l1\nKESTROVA_CHANGES\nFalta o caso vazio.\n\nCorrija os apontamentos pertinentes em uma única "
              "rodada. Resolva divergências explicando sua decisão. Relate arquivos alterados e validações; não "
              "responda como revisor. Todos os revisores verificarão novamente a implementação atualizada.");
    bench.reply(held, "dev", "KESTROVA_IMPLEMENTED\nCaso vazio tratado.", diff);
    // The correction opens round 2 of 3 for the same reviewer.
    EXPECT_EQ(first_line(Rounds::working_on(held, "r1")), "REVISÃO AUTOMÁTICA · rodada 2/3");

    bench.reply(held, "r1", "KESTROVA_APPROVED\nConferi busca.cpp.");
    // The tester reads the latest report, "Caso vazio tratado.", and not the first delivery. In
    // this prompt the verdict is headed by the display name, Rui, without the focus.
    EXPECT_EQ(
        Rounds::working_on(held, "t1"),
        "TAREFA ORIGINAL\nImplemente a busca por nome.\n\nIMPLEMENTAÇÃO RECEBIDA PARA TESTES\nKESTROVA_IMPLEMENTED"
        "\nCaso vazio tratado.\n\nPARECERES DOS REVISORES (se configurados)\nREVISOR Rui\nKESTROVA_APPROVED\n"
        "Conferi busca.cpp.\n\nINSTRUÇÃO PARA TESTES\nFoco f1\nContexto f1\n\nALTERAÇÕES DA IMPLEMENTAÇÃO (a "
        "primeira linha diz com o que foi comparado)\n" +
            changes +
            "\n\nNa pasta configurada, rode SEMPRE a suíte automática completa do projeto: ela pega regressões "
            "no que esta tarefa não tocou. Depois teste na prática o que esta tarefa mudou, a partir do bloco de "
            "alterações: o comportamento novo, seus casos de borda e os efeitos colaterais prováveis em quem usa "
            "o código alterado. Não repita testes manuais de funcionalidades que a tarefa não tocou. Relate "
            "comandos, resultados, falhas, passos de reprodução e limitações. Não edite a implementação. Na "
            "PRIMEIRA linha não vazia responda KESTROVA_TESTS_PASSED se as validações executadas passaram e não "
            "há falhas pendentes no escopo, KESTROVA_TESTS_FAILED se encontrou falhas no produto a corrigir, ou "
            "KESTROVA_BLOCKED se ambiente/acesso/ferramentas impediram concluir os testes. Achados menores "
            "também exigem decisão explícita: se precisam de correção, use FAILED. Não afirme testes que não "
            "executou nem sucesso quando só houve análise. O coordenador devolve falhas ao desenvolvedor "
            "responsável pela tarefa, sem precisar de uma seta de retorno. Após correção, a implementação "
            "passará pelos revisores e pelos testes novamente.");

    bench.reply(held, "t1", "KESTROVA_TESTS_FAILED\nVazio quebra.");
    // The failures go back to dev together with the report that was tested, although no link leads
    // from t1 to dev.
    EXPECT_EQ(Rounds::working_on(held, "dev"),
              "TAREFA ORIGINAL\nImplemente a busca por nome.\n\nIMPLEMENTAÇÃO QUE FOI TESTADA\nKESTROVA_IMPLEMENTED\n"
              "Caso vazio tratado.\n\nRESULTADOS CONSOLIDADOS DOS TESTADORES\nTESTADOR t1\nKESTROVA_TESTS_FAILED\n"
              "Vazio quebra.\n\nCorrija as falhas de produto encontradas nos testes. Analise cada reprodução e "
              "implemente as correções pertinentes; não entregue apenas um plano. Preserve os testes/evidências dos "
              "demais testadores e explique divergências. Relate arquivos alterados e validações reais. Após sua "
              "entrega, todos os revisores configurados revisarão novamente e os testadores receberão uma nova "
              "rodada. Não considere os pareceres anteriores como aprovação do código corrigido.");
    // A correction after the tests starts the reviews over at round 1.
    bench.reply(held, "dev", "KESTROVA_IMPLEMENTED\nVazio corrigido.", diff);
    EXPECT_EQ(first_line(Rounds::working_on(held, "r1")), "REVISÃO AUTOMÁTICA · rodada 1/3");
    bench.unlock();

    // Each delivery carries a stage that says why the task was sent. The six stages in order
    // retrace the flow: two review rounds, the tests, and the review that starts again after the
    // second correction.
    std::vector<std::string> stages;
    for (const auto& e : bench.sent)
        if (e.kind == "delivery") stages.push_back(e.instance_id + ": " + e.payload["stage"].get<std::string>());
    EXPECT_EQ(stages, (std::vector<std::string>{"r1: revisão", "dev: correção conjunta", "r1: revisão",
                                                "t1: testes após aprovação conjunta", "dev: correção após testes",
                                                "r1: revisão"}));
}

// Untrusted replies of any shape get exactly their outcome: r1's verdict
// (r2 approves after it), or t1's conclusion on a round without reviewers.
TEST(JointReview, EachReplyGetsItsOutcome) {
    // r1's approval leaves no event of these kinds; it is r2's, the one that completes the set,
    // that is announced. With no testers configured the round completes right after the group's
    // approval.
    const std::vector<std::string> approved{"approved@r2#l2", "group_approved@dev", "group_complete@dev"};
    // The r2 approval that follows closes the round, and the one delivery to dev travels on l1,
    // the link that asked for changes.
    const std::vector<std::string> changes{"delivery@dev#l1"};
    // r1 is asked once more and the round stays open, so r2's approval brings nothing further.
    const std::vector<std::string> verdict_asked_again{"protocol_retry@r1#l1"};
    // A block ends the round at once for both reviewers, though r2 has not answered yet. r2's
    // later approval then finds no round and adds nothing.
    const std::vector<std::string> review_cancelled{"flow_cancelled@r1", "flow_cancelled@r2", "needs_attention@dev"};
    const std::vector<std::string> passed{"group_complete@t1", "group_complete@dev"};
    const std::vector<std::string> failed{"delivery@dev#f1"};
    // Unlike the second request to a reviewer, the one to a tester carries no link id.
    const std::vector<std::string> conclusion_asked_again{"protocol_retry@t1"};
    const std::vector<std::string> tests_cancelled{"flow_cancelled@t1", "needs_attention@dev"};
    struct Row {
        std::string name;
        std::string replier;
        // The marker has to begin the first line that is not blank, after a byte order mark,
        // heading signs, emphasis or backticks. Text may follow it, but not letters glued to it,
        // so KESTROVA_APPROVEDX is no verdict. Markers on later lines do not count: BLOCKED above
        // APPROVED is a block.
        std::string reply;
        std::vector<std::string> expected;
        // Set on the rows that are cancelled; the others keep the empty default and skip the
        // message check.
        std::string cancel_reason = "";
    } rows[] = {
        {"approval", "r1", "KESTROVA_APPROVED", approved},
        {"approval in emphasis", "r1", "**KESTROVA_APPROVED**", approved},
        {"changes in backticks", "r1", "`KESTROVA_CHANGES`: falta teste", changes},
        {"approval after a byte order mark", "r1", "\xEF\xBB\xBFKESTROVA_APPROVED", approved},
        {"changes on CRLF lines", "r1", "\r\n\r\nKESTROVA_CHANGES\r\nachado", changes},
        {"approval under a heading", "r1", "## KESTROVA_APPROVED — ok", approved},
        {"a verdict further down", "r1", "Revisei tudo.\nKESTROVA_APPROVED", verdict_asked_again},
        {"no verdict", "r1", "Parece bom.", verdict_asked_again},
        {"a verdict glued to a word", "r1", "KESTROVA_APPROVEDX", verdict_asked_again},
        {"BLOCKED above a verdict", "r1", "KESTROVA_BLOCKED\nKESTROVA_APPROVED", review_cancelled,
         "Revisão bloqueada por r1: KESTROVA_BLOCKED\nKESTROVA_APPROVED. Testes não liberados. Resolva o acesso e "
         "reenvie a tarefa ao dev para iniciar uma nova rodada completa."},
        {"tests passed", "t1", "KESTROVA_TESTS_PASSED", passed},
        {"tests failed in emphasis", "t1", "*KESTROVA_TESTS_FAILED*: 2 falhas", failed},
        {"a conclusion after a byte order mark, on CRLF lines", "t1", "\xEF\xBB\xBF\r\nKESTROVA_TESTS_PASSED\r\n",
         passed},
        {"BLOCKED above a test marker", "t1", "KESTROVA_BLOCKED\nKESTROVA_TESTS_PASSED", tests_cancelled,
         "Téo não conseguiu concluir os testes: KESTROVA_BLOCKED\nKESTROVA_TESTS_PASSED"},
        {"a conclusion further down", "t1", "Rodei a suíte.\nKESTROVA_TESTS_PASSED", conclusion_asked_again},
        {"a review verdict is no conclusion", "t1", "KESTROVA_APPROVED", conclusion_asked_again},
    };
    for (const auto& row : rows) {
        Rounds bench;
        auto& held = bench.lock();
        // The replier decides which round is opened: two reviewers and no tester for r1, or a
        // single tester and no reviewer for t1.
        const bool reviewing = row.replier == "r1";
        bench.deliver(held, reviewing ? std::vector{review("l1", "r1"), review("l2", "r2")}
                                      : std::vector{forward("f1", "dev", "t1")});
        // The deliveries that open the round are flushed and read away here, so that the next
        // news() holds just what the replies cause.
        bench.settle();
        bench.news();
        bench.reply(held, row.replier, row.reply);
        // r2 answers after r1 and always approves, so any difference between the rows comes from
        // r1's reply.
        if (reviewing) bench.reply(held, "r2", "KESTROVA_APPROVED");
        bench.unlock();
        EXPECT_EQ(bench.news(), row.expected) << row.name;
        // The message quotes the reply whole, both markers included, and then adds the closing
        // advice common to cancelled flows.
        if (!row.cancel_reason.empty())
            EXPECT_EQ(bench.last("needs_attention")->payload["message"],
                      row.cancel_reason +
                          " Resolva o impedimento e solicite uma nova rodada ao desenvolvedor. Reabra sessões apenas "
                          "quando estiverem encerradas ou com erro. O fluxo não foi concluído com sucesso.")
                << row.name;
    }
}

// An unreadable reply is asked for again exactly once. The first, "Conferi.", marks the recovery
// as used; the second is just as unreadable and ends the round instead of starting another
// attempt.
TEST(JointReview, ARecoveryWithoutVerdictOrConclusionEndsTheRound) {
    struct Row {
        std::string name;
        std::vector<LinkConfig> links;
        std::string replier;
        // The beginning of the expected message. A reviewer's reply is quoted up to 500
        // characters, so 600 letters x become 500 and the truncation note; the tester's message
        // quotes nothing of the reply.
        std::string message;
    } rows[] = {
        {"a reviewer",
         {review("l1", "r1")},
         "r1",
         "Rui não retornou decisão válida após uma tentativa de corrigir o formato. Os testes permanecem bloqueados. "
         "Início do parecer: " +
             std::string(500, 'x') + "\n[conteúdo truncado]"},
        {"a tester",
         {forward("f1", "dev", "t1")},
         "t1",
         "Téo não entregou uma conclusão válida de testes após corrigir o formato. O fluxo não foi marcado como "
         "concluído."},
    };
    for (const auto& row : rows) {
        Rounds bench;
        auto& held = bench.lock();
        bench.deliver(held, row.links);
        bench.reply(held, row.replier, "Conferi.");
        // The repeated request is a task of the same session with this flag set, and the flag is
        // what tells the second failure from the first.
        EXPECT_TRUE(held->sessions[row.replier].current_task->recovery_used) << row.name;
        bench.reply(held, row.replier, std::string(600, 'x'));
        EXPECT_TRUE(held->groups.empty()) << row.name;
        bench.unlock();
        EXPECT_EQ(bench.events({"protocol_retry"}).size(), 1u) << row.name;
        // The added space makes sure that the message goes on after the expected part, with the
        // closing advice.
        EXPECT_TRUE(bench.last("needs_attention")->payload["message"].get<std::string>().starts_with(row.message + " "))
            << row.name;
    }
}

// What comes from an instance the round did not ask, or comes twice, changes nothing.
TEST(JointReview, RepliesTheRoundDidNotAskForAreDropped) {
    struct Row {
        std::string name;
        std::function<void(Rounds&, CoordinatorLock&)> before;  // a valid step first, when any
        std::function<std::string(CoordinatorLock&)> dropped;   // plants a task; the instance that replies
        std::string reply;
    };
    // Copies the task one session is working on into another and returns the receiver's id, so
    // that a row can plant a task and name the replier in one expression. The giving session must
    // have a task, as it is dereferenced unchecked.
    const auto take = [](CoordinatorLock& h, const std::string& from, const std::string& to) {
        h->sessions[to].current_task = *h->sessions[from].current_task;
        return to;
    };
    const Row rows[] = {
        {"a second verdict of the same link",
         [&](Rounds& b, CoordinatorLock& h) {
             // A copy of the task is put aside in spare before r1 answers. The next step plants it
             // back, so r1 answers the same link a second time, now with the opposite verdict.
             take(h, "r1", "spare");
             b.reply(h, "r1", "KESTROVA_APPROVED");
         },
         [&](CoordinatorLock& h) { return take(h, "spare", "r1"); }, "KESTROVA_CHANGES"},
        {"a verdict from an instance that is not the link's target",
         {},
         [&](CoordinatorLock& h) { return take(h, "r1", "t1"); },
         "KESTROVA_APPROVED"},
        {"a review reply without its link",
         {},
         [](CoordinatorLock& h) {
             // r1 is the right instance with the right group, but without a link id its verdict
             // cannot be assigned to a review link.
             h->sessions["r1"].current_task->link_id.reset();
             return std::string("r1");
         },
         "KESTROVA_APPROVED"},
        {"a test result from an instance that is not a tester",
         {},
         [&](CoordinatorLock& h) {
             // r2's own task is overwritten with a copy of r1's, and that copy is moved to stage 1
             // so that the reply is taken as a test result. The round has no testers, so r2 cannot
             // be one.
             take(h, "r1", "r2");
             h->sessions["r2"].current_task->group->stage = 1;
             return std::string("r2");
         },
         "KESTROVA_TESTS_PASSED"},
        {"a reply for a round that is gone", [](Rounds&, CoordinatorLock& h) { h->groups.clear(); },
         [](CoordinatorLock&) { return std::string("r1"); }, "KESTROVA_APPROVED"},
    };
    for (const auto& row : rows) {
        Rounds bench;
        auto& held = bench.lock();
        // A session outside the round whose one use is to hold a copied task.
        bench.open(held, "spare");
        bench.deliver(held, {review("l1", "r1"), review("l2", "r2")});
        // Rows without a first step leave the function empty, and calling an empty std::function
        // would throw.
        if (row.before) row.before(bench, held);
        // A copy, not a reference: it is the state before the dropped reply, against which the
        // state after it is compared.
        const std::map<std::string, ReviewGroup> groups = held->groups;
        // Events of the opening and of the first step have to be in `sent` before it is counted,
        // or they would pass for effects of the dropped reply.
        bench.settle();
        const std::size_t before = bench.sent.size();
        bench.reply(held, row.dropped(held), row.reply);
        // The number of groups is compared before the loop, because operator[] inside it inserts
        // an entry for an id that is gone.
        EXPECT_EQ(held->groups.size(), groups.size()) << row.name;
        for (const auto& [id, group] : groups) EXPECT_EQ(held->groups[id].verdicts, group.verdicts) << row.name;
        bench.unlock();
        // The session still reports its own state and result, since the instance did reply;
        // nothing that belongs to the round may follow.
        for (std::size_t i = before; i < bench.sent.size(); ++i)
            EXPECT_TRUE(bench.sent[i].kind == "state" || bench.sent[i].kind == "result")
                << row.name << ": " << bench.sent[i].kind;
    }
}

// t1 fails and then claims success with the same task. The first result stands: the count stays at
// 1/2 until t2 answers, and the round ends in a correction although the last two replies say
// passed.
TEST(TestRounds, ASecondResultOfATesterIsDropped) {
    Rounds bench;
    auto& held = bench.lock();
    bench.deliver(held, {forward("f1", "dev", "t1"), forward("f2", "dev", "t2")});
    // Taken by value before the reply, so that the same task can be planted on t1 again
    // afterwards.
    FlowTask again = *held->sessions["t1"].current_task;
    bench.reply(held, "t1", "KESTROVA_TESTS_FAILED");
    held->sessions["t1"].current_task = std::move(again);
    bench.reply(held, "t1", "KESTROVA_TESTS_PASSED");
    bench.reply(held, "t2", "KESTROVA_TESTS_PASSED");
    bench.unlock();
    std::vector<std::string> progress;
    for (const auto& e : bench.sent)
        if (e.kind == "test_progress")
            progress.push_back(e.instance_id + ": " + e.payload["message"].get<std::string>());
    // The second reply of t1 has no line here. t2 is not told of the 1/2 count, as it is still
    // testing at that point. The closing message goes to the testers alone.
    EXPECT_EQ(progress,
              (std::vector<std::string>{
                  "t1: Resultados de testes recebidos: 1/2. Aguardando os demais testadores.",
                  "dev: Resultados de testes recebidos: 1/2. Aguardando os demais testadores.",
                  "t1: Resultados de testes recebidos: 2/2. Há falhas para corrigir.",
                  "t2: Resultados de testes recebidos: 2/2. Há falhas para corrigir.",
                  "dev: Resultados de testes recebidos: 2/2. Há falhas para corrigir.",
                  "t1: Testes encontraram falhas. Relatórios consolidados encaminhados ao desenvolvedor para correção.",
                  "t2: Testes encontraram falhas. Relatórios consolidados encaminhados ao desenvolvedor para correção.",
              }));
}

// A round opens for all its participants or for none. In the row with r1 and off, r1 could take
// its task, yet nothing is delivered to it because off has no session.
TEST(JointReview, ARoundThatCannotOpenIsRefusedAndMakesNothing) {
    struct Row {
        std::string name;
        std::vector<LinkConfig> links;
        std::function<void(CoordinatorState&)> before;
        // Left empty in the row where the round does open.
        std::string message;
        // Counts the planted groups too, so a refusal must leave exactly those and add none.
        std::size_t groups_left;
    };
    const std::string cannot_open =
        "Não foi possível abrir a revisão conjunta. Abra todos os revisores e confira as filas antes de reenviar.";
    // Returns a step that plants `count` rounds of other developers, x0, x1 and so on, so that
    // none clashes with dev. The count is captured by value because the returned function outlives
    // this call.
    const auto other_groups = [](std::size_t count) {
        return [count](CoordinatorState& state) {
            for (std::size_t i = 0; i < count; ++i)
                state.groups["g" + std::to_string(i)].developer = "x" + std::to_string(i);
        };
    };
    // The first two rows mark the limit of 32 open rounds: with 32 planted the new one is refused
    // and 32 remain; with 31 planted it opens and makes 32.
    const Row rows[] = {
        {"the 33rd round", {review("l1", "r1")}, other_groups(32), cannot_open, 32},
        {"the 32nd round opens", {review("l1", "r1")}, other_groups(31), "", 32},
        {"the developer's earlier round is open",
         {review("l1", "r1")},
         [](CoordinatorState& state) { state.groups["g0"].developer = "dev"; },
         cannot_open,
         1},
        {"a reviewer without a session", {review("l1", "r1"), review("l2", "off")}, {}, cannot_open, 0},
        {"a stopped reviewer",
         {review("l1", "r1")},
         [](CoordinatorState& state) { state.sessions["r1"].state = records::AgentState::stopped; },
         cannot_open,
         0},
        {"a reviewer whose queue is full",
         {review("l1", "r1")},
         [](CoordinatorState& state) {
             // A busy session queues what it is given, and the queue is then filled to
             // kMaxQueuedTasks, which leaves no room for the review.
             state.sessions["r1"].auto_turn = true;
             for (std::size_t i = 0; i < kMaxQueuedTasks; ++i) state.sessions["r1"].queue.push_back(task_new("outra"));
         },
         cannot_open,
         0},
        {"a tester that cannot take the tests",
         {forward("f1", "dev", "t1")},
         [](CoordinatorState& state) { state.sessions["t1"].state = records::AgentState::error; },
         "Revisões aprovadas, mas um destino de testes não está disponível. Abra as sessões antes de iniciar uma nova "
         "tarefa.",
         0},
    };
    for (const auto& row : rows) {
        Rounds bench;
        auto& held = bench.lock();
        // The obstacle must exist before deliver(), because the round is opened within dev's
        // reply.
        if (row.before) row.before(held.state());
        bench.deliver(held, row.links);
        EXPECT_EQ(held->groups.size(), row.groups_left) << row.name;
        bench.unlock();
        const AgentEvent* attention = bench.last("needs_attention");
        if (row.message.empty()) {
            EXPECT_EQ(attention, nullptr) << row.name;
            continue;
        }
        ASSERT_NE(attention, nullptr) << row.name;
        EXPECT_EQ(attention->instance_id, "dev");
        EXPECT_EQ(attention->payload, nlohmann::json({{"rootId", kRoot}, {"message", row.message}})) << row.name;
        // No participant received a task, not even those that were able to take one.
        EXPECT_EQ(bench.events({"delivery"}), std::vector<std::string>{}) << row.name;
    }
}

// A configuration keeps an open round only when its links and people are as they were.
TEST(JointReview, ARoundMatchesAGraphThatKeepsItsLinksAndPeople) {
    // The round keeps its review links whole, but its testers and test links by id. The graph
    // below is the configuration it was opened from, plus t2 and x1, which do not belong to the
    // round.
    ReviewGroup group;
    group.developer = "dev";
    group.links = {review("l1", "r1"), review("l2", "r2")};
    group.testers = {"t1"};
    group.test_links = {"f1"};
    records::Graph base;
    for (const char* id : {"dev", "r1", "r2", "t1", "t2"}) {
        records::AgentConfig agent;
        agent.id = id;
        base.agents.push_back(agent);
    }
    base.links = {review("l1", "r1"), review("l2", "r2"), forward("f1", "dev", "t1"), forward("x1", "r1", "t2")};
    // The return type is written out so that the rows edit the link inside the graph; a deduced
    // type would return a copy and the change would be lost. The id must exist, as the result is
    // dereferenced unchecked.
    const auto link_of = [](records::Graph& graph, const std::string& id) -> LinkConfig& {
        return *std::ranges::find(graph.links, id, &LinkConfig::id);
    };
    // Removes the agent alone and leaves its links in the graph, so these rows test the check on
    // people by itself.
    const auto without_agent = [](records::Graph& graph, const std::string& id) {
        std::erase_if(graph.agents, [&](const records::AgentConfig& agent) { return agent.id == id; });
    };
    // Changes that leave the open round as it is: its own links may come in any order, and links
    // of other sources do not concern it.
    const std::vector<std::pair<std::string, std::function<void(records::Graph&)>>> kept = {
        {"the same graph", [](records::Graph&) {}},
        {"a change outside any round", [&](records::Graph& g) { link_of(g, "x1").instructions = "outra"; }},
        {"another developer's review link added",
         [](records::Graph& g) { g.links.push_back(make_link("l9", "r1", "r2", LinkMode::review)); }},
        {"the links in another order", [](records::Graph& g) { std::ranges::reverse(g.links); }},
        {"a paused review link of the developer added",
         [](records::Graph& g) {
             // A review link of dev counts once it is enabled. The same kind of link added without
             // a pause, l3, is among the cancelling changes below.
             auto paused = review("l9", "t2");
             paused.enabled = false;
             g.links.push_back(paused);
         }},
    };
    // Each row makes one change. A single different field on a review link is enough, and so is a
    // review link of dev that the round does not have.
    const std::vector<std::pair<std::string, std::function<void(records::Graph&)>>> cancelled = {
        {"a round link's instructions changed",
         [&](records::Graph& g) { link_of(g, "l1").instructions = "novo foco"; }},
        {"a round link's context changed", [&](records::Graph& g) { link_of(g, "l2").context = "novo"; }},
        {"a round link's maxRounds changed", [&](records::Graph& g) { link_of(g, "l2").max_rounds = 2; }},
        {"a round link paused", [&](records::Graph& g) { link_of(g, "l1").enabled = false; }},
        {"a round link pointed elsewhere", [&](records::Graph& g) { link_of(g, "l1").target = "t2"; }},
        {"a review link of the developer added", [](records::Graph& g) { g.links.push_back(review("l3", "t2")); }},
        {"a test link paused", [&](records::Graph& g) { link_of(g, "f1").enabled = false; }},
        {"a test link made manual", [&](records::Graph& g) { link_of(g, "f1").mode = LinkMode::manual; }},
        {"a test link removed",
         [](records::Graph& g) { std::erase_if(g.links, [](auto& l) { return l.id == "f1"; }); }},
        {"the developer removed", [&](records::Graph& g) { without_agent(g, "dev"); }},
        {"a tester removed", [&](records::Graph& g) { without_agent(g, "t1"); }},
    };
    for (const auto& [name, change] : kept) {
        // Every row changes its own copy, so the changes do not add up.
        records::Graph graph = base;
        change(graph);
        EXPECT_TRUE(review_group_matches(group, graph)) << name;
    }
    for (const auto& [name, change] : cancelled) {
        records::Graph graph = base;
        change(graph);
        EXPECT_FALSE(review_group_matches(group, graph)) << name;
    }
}

// Mended: a correction after tests with no link left to travel would leave
// the developer waiting on the round for ever.
TEST(TestRounds, FailuresWithNoLinkToTheDeveloperEndTheRound) {
    Rounds bench;
    auto& held = bench.lock();
    bench.deliver(held, {forward("f1", "dev", "t1")});
    // The links go away while t1 is still testing. The round opened normally, and only the way
    // back to dev is gone when the failure arrives.
    held->links.clear();
    bench.reply(held, "t1", "KESTROVA_TESTS_FAILED\nQuebrou.");
    EXPECT_TRUE(held->groups.empty());
    EXPECT_EQ(held->sessions["dev"].current_task, std::nullopt);
    bench.unlock();
    // The developer learns that the failures could not be handed over; the rest is the closing
    // advice common to cancelled flows.
    EXPECT_EQ(bench.last("needs_attention")->payload["message"],
              "Não foi possível entregar ao desenvolvedor as falhas encontradas pelos testes. Resolva o impedimento e "
              "solicite uma nova rodada ao desenvolvedor. Reabra sessões apenas quando estiverem encerradas ou com "
              "erro. O fluxo não foi concluído com sucesso.");
    // The round has no reviewers, so no review progress is announced at any point, not even when
    // it ends.
    EXPECT_EQ(bench.events({"review_progress"}), std::vector<std::string>{});
}

// Mended: a round's task that its adapter could never read would leave the
// round waiting for an answer that cannot come.
TEST(JointReview, ARoundTaskTooLongToSendEndsTheRound) {
    Rounds bench;
    auto& held = bench.lock();
    bench.deliver(held, {review("l1", "r1"), review("l2", "r2")});
    // The consolidated findings quote both verdicts whole: together past the line limit.
    bench.reply(held, "r1", "KESTROVA_CHANGES\n" + std::string(1'100'000, 'a'));
    bench.reply(held, "r2", "KESTROVA_CHANGES\n" + std::string(1'100'000, 'b'));
    EXPECT_TRUE(held->groups.empty());
    // dev is left free rather than holding a task that was not sent.
    EXPECT_EQ(held->sessions["dev"].current_task, std::nullopt);
    bench.unlock();
    // Nothing was read away before, so the two opening deliveries are listed as well. The order
    // shows that the round is cancelled while the task for dev is being handed over: the delivery
    // event comes after the cancellations.
    EXPECT_EQ(bench.news(),
              (std::vector<std::string>{"delivery@r1#l1", "delivery@r2#l2", "needs_attention@dev", "flow_cancelled@r1",
                                        "flow_cancelled@r2", "needs_attention@dev", "delivery@dev#l1"}));
    // Only the beginning is compared: the interruption quotes the reason the task was not sent.
    EXPECT_TRUE(bench.last("flow_cancelled")
                    ->payload["message"]
                    .get<std::string>()
                    .starts_with("Rodada interrompida: A tarefa não foi enviada."));
}

}  // namespace
}  // namespace kestrova::orchestrator
