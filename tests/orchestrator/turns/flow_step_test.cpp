// What follows a coordinated agent's successful reply: memory records,
// delivery markers and the walk along its links, against in-process sessions
// whose adapter ends the test keeps.
#include "orchestrator/turns/flow_step.hpp"

#include <gtest/gtest.h>
#include <optional>

#include <functional>

#include "orchestrator/flows/forward_limits.hpp"
#include "orchestrator/flows/protocol_recovery.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/turns/turn_result.hpp"
#include "tests/orchestrator/session_bench.hpp"

namespace kestrova::orchestrator {
namespace {

using records::AgentEvent;
using records::LinkConfig;
using records::LinkMode;
using records::Role;

using testing::kDisplay;
using testing::kRoot;

// Every link made here leaves src. Its instructions and context are fixed because the prompt tests
// further down compare them word for word.
LinkConfig link(const std::string& id, const std::string& target, LinkMode mode = LinkMode::forward,
                bool enabled = true) {
    LinkConfig l;
    l.id = id;
    l.source = "src";
    l.target = target;
    l.mode = mode;
    l.enabled = enabled;
    l.instructions = "Revise a busca.";
    l.context = "Projeto em C++.";
    return l;
}

// Sessions of src, dst, dst2 and rev, ready and idle; off is configured
// without a session.
class Bench : public testing::SessionBench {
public:
    // Only the role of src varies between tests. The roles of rev and tst matter as well: a
    // developer's link to a tester opens the tests, where a link to another role is a forward.
    explicit Bench(Role source_role = Role::Livre)
        : SessionBench({{"src", "Ana", source_role},
                        {"dst", "Bia"},
                        {"dst2", "Caio"},
                        {"rev", "Rui", Role::Revisor},
                        {"tst", "Téo", Role::Testador},
                        {"off", "Olga", Role::Livre, false}}) {}

    // A task of the root that src is working on.
    FlowTask& running(CoordinatorLock& held) {
        // The task gets the root kRoot, the key under which forwards and delivered diffs are
        // counted and kept.
        FlowTask task = task_new(kDisplay);
        task.root_id = kRoot;
        // The reference points into the session's current_task. Handling the result replaces or
        // clears that task, so a test copies what it needs from it beforehand.
        return held->sessions["src"].current_task.emplace(std::move(task));
    }

    // Goes through the handling of a whole turn result, not straight to the step along the links,
    // so the checks that come before that step are exercised too.
    void result(CoordinatorLock& held, const std::string& reply, const std::string& diff = "", bool error = false) {
        turn_result_handle(held, "src", {{"error", error}, {"text", reply}}, diff);
    }

    // The flow's events as "kind@instance#link".
    std::vector<std::string> flow_events() const {
        // Events of other kinds are left out of the comparison. A new kind that the flow sends
        // must be added here, or the cases would not notice it.
        return events({"delivery", "limit", "approved", "needs_attention", "flow_answered", "memory_recorded",
                       "protocol_retry", "flow_cancelled", "group_approved"});
    }
};

// The cases fill these fields by position, so a new field belongs at the end and needs a default.
struct StepCase {
    std::string name;
    std::vector<LinkConfig> links;
    std::string reply;
    std::vector<std::string> expected;  // "kind@instance#link"
    // May be a part of the message. A case that sets it must expect at least one event, because
    // the check takes the last entry of `expected`.
    std::string message = "";           // found in the message of the last expected event
    Role role = Role::Livre;
    // Changes the running task before its result arrives, for instance to set the steps already
    // made or the links already passed.
    std::function<void(FlowTask&)> task = {};
    bool group_open = false;     // the task's joint round g1 (dst reviews src) is still open
    std::uint8_t forwarded = 0;  // forwards the root already made
};

// A decision line followed by findings. In an audit it sends the work on to the developer.
const std::string kHandOff = "KESTROVA_HANDOFF\n- falta validar a entrada";

// Stands in for the path the root has already taken. A link whose id is in it is refused as a
// cycle.
void visited(FlowTask& task, std::vector<std::string> ids) { task.visited = std::move(ids); }
void memory_record(FlowTask& task) { task.memory_record = true; }

// Only the bare decision line counts.
StepCase audit_without_decision(const std::string& name, const std::string& reply) {
    // Such a reply blocks the audit link: the event names src and the link, and nothing is
    // delivered to dst.
    return {"audit reply " + name + " has no decision",
            {link("a1", "dst", LinkMode::audit)},
            reply,
            {"needs_attention@src#a1"},
            "Auditoria sem decisão válida; encaminhamento bloqueado."};
}

// `expected` is the full list of flow events in order, and an empty one means that nothing may
// happen. Links are walked in the order configured, and a refused one does not stop the next. A
// cycle is reported on src, but a limit on forwards or steps is reported on the target. With 23
// forwards made, the next is the 24th and goes; with 24 it is refused. Likewise 7 steps allow the
// 8th and 8 refuse the 9th. Audits want the bare decision line, while a developer's marker may
// carry heading, emphasis or further text.
const std::vector<StepCase> kStepCases = {
    {"a forward link passes the work on", {link("f1", "dst")}, "feito", {"delivery@dst#f1"}},
    {"manual and disabled links are not walked",
     {link("m1", "dst", LinkMode::manual), link("f1", "dst", LinkMode::forward, false)},
     "feito",
     {}},
    {"no outgoing link: nothing", {}, "feito", {}},
    {"a link the root already passed is a cycle; the others still go",
     {link("f1", "dst"), link("f2", "dst2")},
     "feito",
     {"limit@src#f1", "delivery@dst2#f2"},
     "",
     Role::Livre,
     [](FlowTask& t) { visited(t, {"f1"}); }},
    {"audits run before any forward",
     {link("f1", "dst2"), link("a1", "dst", LinkMode::audit)},
     kHandOff,
     {"delivery@dst#a1"}},
    {"forwards go once every audit was passed",
     {link("f1", "dst2"), link("a1", "dst", LinkMode::audit)},
     "feito",
     {"delivery@dst2#f1", "limit@src#a1"},
     "Ciclo de ligações bloqueado para esta tarefa.",
     Role::Livre,
     [](FlowTask& t) { visited(t, {"a1"}); }},
    {"audit without changes is approved",
     {link("a1", "dst", LinkMode::audit)},
     "KESTROVA_NO_CHANGES",
     {"approved@src#a1"},
     "Auditoria sem alterações. Nenhuma tarefa enviada ao desenvolvedor."},
    {"audit decision after blank lines, with spaces and CRLF",
     {link("a1", "dst", LinkMode::audit)},
     "\n \r\n  KESTROVA_HANDOFF \r\nachados",
     {"delivery@dst#a1"}},
    audit_without_decision("with a full stop", "KESTROVA_HANDOFF."),
    audit_without_decision("in emphasis", "**KESTROVA_HANDOFF**"),
    audit_without_decision("under a heading", "# KESTROVA_NO_CHANGES"),
    audit_without_decision("with more words", "KESTROVA_HANDOFF: corrigir"),
    audit_without_decision("blank", " \n\t\n"),
    {"two audit links read the same decision",
     {link("a1", "dst", LinkMode::audit), link("a2", "dst2", LinkMode::audit)},
     kHandOff,
     {"delivery@dst#a1", "delivery@dst2#a2"}},
    {"a target without a session is reported on the source",
     {link("f1", "off"), link("f2", "dst")},
     "feito",
     {"needs_attention@src#f1", "delivery@dst#f2"},
     ""},
    {"the 24th forward of a root goes",
     {link("f1", "dst")},
     "feito",
     {"delivery@dst#f1"},
     "",
     Role::Livre,
     {},
     false,
     23},
    {"the 25th forward of a root is refused",
     {link("f1", "dst")},
     "feito",
     {"limit@dst#f1"},
     "Limite total de 24 encaminhamentos por tarefa atingido.",
     Role::Livre,
     {},
     false,
     24},
    {"the 8th automatic step goes",
     {link("f1", "dst")},
     "feito",
     {"delivery@dst#f1"},
     "",
     Role::Livre,
     [](FlowTask& t) { t.steps = 7; }},
    {"the 9th automatic step is refused",
     {link("f1", "dst")},
     "feito",
     {"limit@dst#f1"},
     "Limite de 8 etapas automáticas atingido.",
     Role::Livre,
     [](FlowTask& t) { t.steps = 8; }},

    // A developer who hands work to a reviewer must confirm a delivery.
    {"IMPLEMENTED goes on",
     {link("r1", "rev", LinkMode::review)},
     "KESTROVA_IMPLEMENTED\nfeito",
     {"delivery@rev#r1"},
     "",
     Role::Desenvolvedor},
    {"NO_CHANGES goes on like IMPLEMENTED",
     {link("r1", "rev", LinkMode::review)},
     "## **KESTROVA_NO_CHANGES**: nada a mudar",
     {"delivery@rev#r1"},
     "",
     Role::Desenvolvedor},
    {"PLAN_ONLY answers the flow",
     {link("r1", "rev", LinkMode::review)},
     "KESTROVA_PLAN_ONLY\nplano",
     {"flow_answered@src"},
     "Ana respondeu sem alterar código. Revisores e testes não foram acionados.",
     Role::Desenvolvedor},
    {"PLAN_ONLY in a joint round cancels it",
     {link("r1", "rev", LinkMode::review)},
     "KESTROVA_PLAN_ONLY",
     {"flow_cancelled@dst", "needs_attention@src"},
     "Ana encerrou com análise ou plano numa rodada que pedia implementação. Revisores e testes não foram acionados. "
     "Resolva o impedimento",
     Role::Desenvolvedor,
     [](FlowTask& t) {
         // Names the round that group_open puts into the coordinator. Its reviewer is dst, which
         // is why the cancellation is reported there and the request for attention on src.
         t.group = TaskGroup{"g1", 2};
     },
     true},
    {"BLOCKED stops the flow",
     {link("r1", "rev", LinkMode::review)},
     "KESTROVA_BLOCKED - sem acesso",
     {"needs_attention@src"},
     "Ana informou um impedimento e não entregou a implementação. Revisores e testes não foram acionados. O motivo "
     "está na resposta acima.",
     Role::Desenvolvedor},
    {"a reply without marker is asked for once more",
     {link("r1", "rev", LinkMode::review)},
     "Implementei tudo.",
     {"protocol_retry@src"},
     "A resposta trouxe análise ou não confirmou a entrega. Solicitando conclusão da implementação antes da revisão.",
     Role::Desenvolvedor},
    {"a recovery without marker stops the flow",
     {link("r1", "rev", LinkMode::review)},
     "Implementei tudo.",
     {"needs_attention@src"},
     "Ana não confirmou uma entrega válida após uma tentativa de recuperação. A resposta não foi tratada como "
     "implementação; revisões e testes bloqueados.",
     Role::Desenvolvedor,
     [](FlowTask& t) { t.recovery_used = true; }},
    {"audit corrections need a marker from anyone",
     {link("f1", "dst")},
     "Corrigi.",
     {"protocol_retry@src"},
     "",
     Role::Livre,
     [](FlowTask& t) { t.audit = true; }},
    {"a reply for a joint round that is gone is dropped",
     {link("r1", "rev", LinkMode::review)},
     "Implementei.",
     {},
     "",
     Role::Desenvolvedor,
     [](FlowTask& t) {
         // No round g9 is ever opened, so the reply belongs to nothing: it is neither passed to
         // the reviewer nor asked for again, although it lacks a marker.
         t.group = TaskGroup{"g9", 2};
     }},

    // Review links open a joint round, and a developer's tester the tests:
    // no other link is followed then.
    {"review and forward links: only the review round opens",
     {link("f1", "dst"), link("r1", "rev", LinkMode::review)},
     "feito",
     {"delivery@rev#r1"}},
    {"a developer's link to a tester opens the tests on each of its forward links",
     {link("f1", "tst"), link("f2", "dst")},
     "KESTROVA_IMPLEMENTED",
     {"group_approved@src", "delivery@tst#f1", "delivery@dst#f2"},
     "",
     Role::Desenvolvedor},
    {"a link to a tester from anyone else is a plain forward", {link("f1", "tst")}, "feito", {"delivery@tst#f1"}},
    {"a review link the root already passed is a cycle",
     {link("r1", "rev", LinkMode::review)},
     "feito",
     {"limit@src#r1"},
     "Ciclo de ligações bloqueado para esta tarefa.",
     Role::Livre,
     [](FlowTask& t) { visited(t, {"r1"}); }},

    // A memory record ends the flow; its links are not walked.
    {"a saved memory record names its page",
     {link("f1", "dst")},
     "KESTROVA_MEMORY_SAVED\n  wiki/fluxos/busca.md \n",
     {"memory_recorded@src"},
     "Fluxo registrado na memória: wiki/fluxos/busca.md.",
     Role::Livre,
     memory_record},
    {"a saved memory record whose page follows a blank line",
     {},
     "\nKESTROVA_MEMORY_SAVED\n\nwiki/x.md",
     {"memory_recorded@src"},
     "Fluxo registrado na memória: página sem caminho informado.",
     Role::Livre,
     memory_record},
    {"a blocked memory record needs attention",
     {link("f1", "dst")},
     "KESTROVA_BLOCKED\nsem acesso",
     {"needs_attention@src"},
     "Ana não confirmou o registro do fluxo na memória.",
     Role::Livre,
     memory_record},
};

TEST(FlowStep, Cases) {
    for (const auto& c : kStepCases) {
        // A new bench for each case keeps counts, rounds and events from leaking into the next
        // one.
        Bench bench(c.role);
        auto& held = bench.lock();
        held->links = c.links;
        // Without earlier forwards the root gets no entry at all, the state in which a flow
        // begins.
        if (c.forwarded) held->forwards[kRoot] = c.forwarded;
        FlowTask& task = bench.running(held);
        // Must run before the round is built, because the round takes a copy of the task,
        // including the group id set here.
        if (c.task) c.task(task);
        if (c.group_open) {
            ReviewGroup group;
            group.developer = "src";
            // The review link r0 belongs to the round alone and is not among the links of the
            // coordinator, so the walk does not see it.
            group.links = {link("r0", "dst", LinkMode::review)};
            group.task = task;
            held->groups["g1"] = std::move(group);
        }
        bench.result(held, c.reply);
        // `held` refers to the bench's own lock and is not used after this. Events are read once
        // it is released.
        bench.unlock();
        EXPECT_EQ(bench.flow_events(), c.expected) << c.name;
        if (!c.message.empty() && !bench.sent.empty()) {
            // The kind is the part before the @, so "limit@src#a1" looks up the last "limit"
            // event. The message is therefore checked on the last event of that kind.
            const AgentEvent* last = bench.last(c.expected.back().substr(0, c.expected.back().find('@')));
            ASSERT_NE(last, nullptr) << c.name;
            EXPECT_NE(last->payload["message"].get<std::string>().find(c.message), std::string::npos)
                << c.name << ": " << last->payload["message"];
        }
    }
}

// A memory task whose reply has no marker stops with a request for attention. The reply of 2500
// bytes is cut to 2000 and a truncation line is added, so the user still sees how it began.
TEST(FlowStep, AnUnconfirmedMemoryRecordQuotesTheReply) {
    Bench bench;
    auto& held = bench.lock();
    bench.running(held).memory_record = true;
    bench.result(held, std::string(2500, 'x'));
    bench.unlock();
    const AgentEvent* attention = bench.last("needs_attention");
    ASSERT_NE(attention, nullptr);
    // The task did not come over a link and memory records do not walk the links, so the event
    // names none.
    EXPECT_EQ(attention->link_id, std::nullopt);
    EXPECT_EQ(attention->payload, nlohmann::json({{"rootId", kRoot},
                                                  {"message", "Ana não confirmou o registro do fluxo na memória."},
                                                  {"text", std::string(2000, 'x') + "\n[conteúdo truncado]"}}));
}

// A turn may end without the flow moving on: after an error, for a chat, for a background task or
// for an approval that counts as blind. The link would otherwise take the reply to dst, so an idle
// dst shows that the walk did not begin.
TEST(FlowStep, OnlyASuccessfulResultOfAFlowTaskStepsOn) {
    const std::vector<std::pair<const char*, std::function<void(Bench&, CoordinatorLock&)>>> cases = {
        {"failed", [](Bench& b, CoordinatorLock& h) { b.running(h), b.result(h, "feito", "", true); }},
        {"chat", [](Bench& b, CoordinatorLock& h) { b.running(h).chat_id = "c1", b.result(h, "feito"); }},
        {"background", [](Bench& b, CoordinatorLock& h) { b.running(h).background = true, b.result(h, "feito"); }},
        {"blind approval of a reviewer",
         [](Bench& b, CoordinatorLock& h) {
             // The check hangs on this flag, not on the role, since src is no reviewer here.
             // result() sends no count of files read, so the approval is taken as blind and the
             // turn as failed.
             h->sessions["src"].read_check = true;
             b.running(h), b.result(h, "KESTROVA_APPROVED");
         }},
    };
    for (const auto& [name, run] : cases) {
        Bench bench;
        auto& held = bench.lock();
        held->links = {link("f1", "dst")};
        run(bench, held);
        // Looked at while the lock is still held, before anything else can change the session.
        EXPECT_FALSE(held->sessions["dst"].current_task) << name;
        bench.unlock();
        // Not even a warning is sent as a flow event in these cases.
        EXPECT_EQ(bench.flow_events(), std::vector<std::string>{}) << name;
    }
}

// Both modes share the task, the link's texts and the changes. The audit adds an opening that asks
// for the corrections to be made and puts the reply under a heading of its own.
TEST(FlowStep, AForwardCarriesTheStandardPromptAndTheAuditHandOffItsOwn) {
    // The first line says what the folder was compared with and is not part of the diff proper.
    const std::string diff =
        "Comparação: pasta no início desta tarefa → agora (só o que esta tarefa mudou).\n"
        "diff --git a/busca.cpp b/busca.cpp\n--- a/busca.cpp\n+++ b/busca.cpp\n+nova linha\n";
    const std::string sections =
        "TAREFA ORIGINAL\nImplemente a busca por nome.\n\nINSTRUÇÃO DA LIGAÇÃO\nRevise a "
        "busca.\n\nCONTEXTO ADICIONAL\nProjeto em C++.\n\n";
    // The summary of files is placed between the comparison line and the diff. It counts +1 for
    // the added line alone, since the +++ and --- headers are not changes. The minus in it is the
    // sign U+2212, not a hyphen, so the expected text spells it as an escape.
    const std::string changes =
        "ALTERAÇÕES NA PASTA (a primeira linha diz com o que foi comparado)\nComparação: "
        "pasta no início desta tarefa → agora (só o que esta tarefa mudou).\nARQUIVOS "
        "ALTERADOS (1): busca.cpp (+1 \u22120)\n\ndiff --git a/busca.cpp b/busca.cpp\n--- "
        "a/busca.cpp\n+++ b/busca.cpp\n+nova linha\n";
    struct {
        LinkMode mode;
        std::string reply;
        std::string prompt;
    } cases[] = {
        {LinkMode::forward, "feito", sections + "RESPOSTA DA INSTÂNCIA ANTERIOR\nfeito\n\n" + changes},
        {LinkMode::audit, kHandOff,
         "CORREÇÕES PEDIDAS PELA AUDITORIA DE Ana\nA auditoria já foi feita e encontrou mudanças necessárias. Sua "
         "tarefa é IMPLEMENTAR essas correções no código da pasta configurada, validar e relatar o que mudou. Não "
         "refaça a auditoria nem se limite a revisar: analise cada achado, corrija os pertinentes e justifique os que "
         "não procedem.\n\n" +
             sections + "ACHADOS DA AUDITORIA\n" + kHandOff + "\n\n" + changes},
    };
    for (const auto& c : cases) {
        Bench bench;
        auto& held = bench.lock();
        held->links = {link("l1", "dst", c.mode)};
        FlowTask& finished = bench.running(held);
        // These four values differ from those of a new task, so the checks below can tell what is
        // carried over, what is advanced and what starts afresh.
        finished.link_id = "l0";
        finished.visited = {"l0"};
        finished.steps = 2;
        finished.recovery_used = true;
        // Copied now, because handling the result ends this task and `finished` then no longer
        // refers to it.
        const FlowTask before = finished;
        bench.result(held, c.reply, diff);

        const auto& got = held->sessions["dst"].current_task;
        ASSERT_TRUE(got);
        // The whole prompt is compared, so a changed heading or blank line in it shows up here.
        EXPECT_EQ(got->text, c.prompt);
        // The forwarded task is a new one with its own id. The root id and the display text are
        // what tie it to the user's request.
        EXPECT_NE(got->id, before.id);
        EXPECT_EQ(got->root_id, kRoot);
        EXPECT_EQ(got->display, kDisplay);
        // The task itself does not hold the link it came over. The link appears in the visited
        // list and in the delivery event.
        EXPECT_EQ(got->link_id, std::nullopt);
        // The link just taken is appended to the path, so a later step that reaches l1 again is
        // refused as a cycle.
        EXPECT_EQ(got->visited, (std::vector<std::string>{"l0", "l1"}));
        EXPECT_EQ(got->audit, c.mode == LinkMode::audit);
        // One more than the 2 steps of the finished task. This is the count that is held against
        // the limit of 8.
        EXPECT_EQ(got->steps, 3);
        // The use of a recovery is not inherited: the next agent has its own single attempt to
        // confirm a delivery.
        EXPECT_FALSE(got->recovery_used);
        // The diff is remembered per target and root, so that the next delivery of the same flow
        // can leave out what has not changed.
        EXPECT_EQ(held->sessions["dst"].delivered_diffs[kRoot], diff);
        bench.unlock();
        const AgentEvent* delivery = bench.last("delivery");
        ASSERT_NE(delivery, nullptr);
        EXPECT_EQ(delivery->link_id, "l1");
        // The page gets the same prompt as the agent, not a shortened form.
        EXPECT_EQ(delivery->payload,
                  nlohmann::json({{"stage", "encaminhamento"}, {"text", c.prompt}, {"rootId", kRoot}}));
    }
}

// When the target already had a diff of this root, files that are the same as then are named
// without their content.
TEST(FlowStep, TheNextRoundToTheSameTargetGetsOnlyWhatChanged) {
    Bench bench;
    auto& held = bench.lock();
    held->links = {link("f1", "dst")};
    const std::string diff = "diff --git a/a.txt b/a.txt\n+um\n";
    // Puts dst in the state after an earlier delivery. The same text is sent again below, so no
    // file counts as changed.
    held->sessions["dst"].delivered_diffs[kRoot] = diff;
    bench.running(held);
    bench.result(held, "feito", diff);
    const std::string& text = held->sessions["dst"].current_task->text;
    // The summary still counts the whole diff, with +1 for a.txt, although its lines are not
    // repeated. There is no comparison line because this diff does not begin with one.
    EXPECT_TRUE(
        text.ends_with("ALTERAÇÕES NA PASTA (a primeira linha diz com o que foi comparado)\nARQUIVOS "
                       "ALTERADOS (1): a.txt (+1 \u22120)\nVocê já recebeu o diff da rodada anterior deste "
                       "fluxo; abaixo vão só os arquivos que mudaram desde então.\nSem mudança desde a "
                       "rodada anterior: a.txt\nNenhum arquivo mudou desde a rodada anterior.\n"))
        << text;
}

// The reply has 12,000 bytes in two halves of different letters, so that the cut shows. Kept are
// the first 6,666 bytes (6,000 a and 666 z) and the last 3,333; the 2,001 between them are
// replaced by a line that says so.
TEST(FlowStep, ALongReplyIsQuotedByItsHeadAndTail) {
    Bench bench;
    auto& held = bench.lock();
    held->links = {link("f1", "dst")};
    bench.running(held);
    bench.result(held, std::string(6000, 'a') + std::string(6000, 'z'));
    const std::string& text = held->sessions["dst"].current_task->text;
    // The headings on both sides are part of the search, which shows that the quote starts and
    // ends exactly there.
    EXPECT_NE(text.find("RESPOSTA DA INSTÂNCIA ANTERIOR\n" + std::string(6000, 'a') + std::string(666, 'z') +
                        "\n[… trecho do meio omitido …]\n" + std::string(3333, 'z') + "\n\nALTERAÇÕES"),
              std::string::npos);
}

TEST(FlowStep, TheRecoveryPromptQuotesTheTaskAndTheReply) {
    Bench bench(Role::Desenvolvedor);
    auto& held = bench.lock();
    held->links = {link("r1", "rev", LinkMode::review)};
    FlowTask& finished = bench.running(held);
    // The text the agent received differs from the short display text. The recovery prompt quotes
    // both, the display text as the original task and this one as the task received.
    finished.text = "TAREFA ORIGINAL\nImplemente a busca por nome.";
    finished.link_id = "l0";
    // The id is copied because the recovery task takes the place of this one in the session.
    const std::string first_id = finished.id;
    bench.result(held, "Analisei o código.");

    // The retry goes back to src itself. The session is free once the turn has ended, so the task
    // starts at once and does not wait in the queue.
    const auto& again = held->sessions["src"].current_task;
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, first_id);
    // This mark is what limits the recovery to one attempt: a second reply without a marker stops
    // the flow.
    EXPECT_TRUE(again->recovery_used);
    // Unlike a forward, the retry keeps the link of the task it repeats, and the notice to the
    // page names it too.
    EXPECT_EQ(again->link_id, "l0");
    EXPECT_EQ(again->text,
              "RECUPERAÇÃO DA ENTREGA · TAREFA ORIGINAL\nImplemente a busca por nome.\n\nTAREFA RECEBIDA\nTAREFA "
              "ORIGINAL\nImplemente a busca por nome.\n\nSUA RESPOSTA ANTERIOR\nAnalisei o código.\n\nA resposta "
              "anterior não confirmou implementação. Se apenas analisou uma tarefa de correção/implementação, execute "
              "agora as alterações pertinentes, valide e relate o resultado. Se o usuário pediu somente análise, "
              "respeite o pedido e use KESTROVA_PLAN_ONLY. Não diga que implementou algo que não fez; use "
              "KESTROVA_BLOCKED se não puder concluir. Comece com KESTROVA_IMPLEMENTED, KESTROVA_NO_CHANGES, "
              "KESTROVA_PLAN_ONLY ou KESTROVA_BLOCKED.");
    // The reviewer must not be asked before a delivery is confirmed.
    EXPECT_EQ(held->sessions["rev"].current_task, std::nullopt);
    bench.unlock();
    EXPECT_EQ(bench.last("protocol_retry")->link_id, "l0");
}

TEST(FlowStep, ARecoveryThatCannotBeQueuedStopsTheFlow) {
    Bench bench(Role::Desenvolvedor);
    auto& held = bench.lock();
    held->links = {link("r1", "rev", LinkMode::review)};
    bench.running(held);
    // The session stays busy with an automatic turn, so its queue fills up.
    held->sessions["src"].auto_turn = true;
    // Fills the queue to its limit. As the session is busy and the queue has no room left, the
    // recovery task can be neither started nor stored.
    for (std::size_t i = 0; i < kMaxQueuedTasks; ++i) held->sessions["src"].queue.push_back(task_new("outra"));
    bench.result(held, "Analisei o código.");
    bench.unlock();

    // The notice of the retry goes out first, then the queue refuses the task, and last the flow
    // stops as it would after a failed recovery.
    EXPECT_EQ(bench.flow_events(),
              (std::vector<std::string>{"protocol_retry@src", "needs_attention@src", "needs_attention@src"}));
    std::vector<std::string> messages;
    for (const auto& e : bench.sent)
        if (e.kind == "needs_attention") messages.push_back(e.payload["message"]);
    // The first message gives the cause, the full queue. The last one tells the user that the
    // delivery was not confirmed.
    EXPECT_EQ(messages.front(), "Fila da instância cheia (limite de 8 tarefas).");
    EXPECT_TRUE(messages.back().starts_with("Ana não confirmou uma entrega válida"));
}

TEST(ProtocolRecovery, EachModeQuotesTheTaskAndAtMost24000BytesOfTheReply) {
    const std::string reply = std::string(30'000, 'r');
    // The reply is cut to its first 24,000 bytes and a truncation line is added, so 6,000 of the
    // 30,000 are dropped.
    const std::string quoted = std::string(24'000, 'r') + "\n[conteúdo truncado]";
    struct {
        RecoveryMode mode;
        std::string notice;
        std::string opening;
        std::string request_start;
    } cases[] = {
        {RecoveryMode::review_verdict,
         "Parecer sem decisão válida. Solicitando uma correção de formato na mesma rodada; os demais pareceres serão "
         "preservados.",
         "CORRIGIR FORMATO DO PARECER · mesma tarefa e mesma rodada\nrevise\n\nSUA RESPOSTA ANTERIOR\n",
         "O coordenador não recebeu uma decisão explícita válida."},
        {RecoveryMode::test_result,
         "Relatório de testes sem conclusão válida. Solicitando uma correção de formato; o fluxo ainda não foi "
         "concluído.",
         "CORRIGIR FORMATO DO RESULTADO DE TESTES · mesma tarefa\nrevise\n\nSEU RELATÓRIO ANTERIOR\n",
         "Reapresente a conclusão preservando falhas"},
    };
    // The modes differ in notice, opening and closing request. The quoting, the place in the queue
    // and the limit of one attempt are the same for both.
    for (const auto& c : cases) {
        Bench bench;
        auto& held = bench.lock();
        held->sessions["dst"].auto_turn = true;  // busy: the copy waits in the queue
        // With another task already waiting, finding the copy at the front shows that it was not
        // simply appended.
        held->sessions["dst"].queue.push_back(task_new("outra"));
        FlowTask task = task_new("revise");
        // The copy must keep its round and stage, or the corrected reply could not be matched to
        // the round it belongs to.
        task.group = TaskGroup{"g1", 2};
        ASSERT_TRUE(protocol_recovery(held, "dst", task, reply, c.mode));
        const FlowTask& copy = held->sessions["dst"].queue.front();  // a correction goes first
        EXPECT_TRUE(copy.recovery_used);
        EXPECT_EQ(copy.group->stage, 2);
        // The 2 stands for the blank line after the quote, so opening, quote and separator are
        // compared as one piece and the request must follow directly.
        EXPECT_EQ(copy.text.substr(0, c.opening.size() + quoted.size() + 2), c.opening + quoted + "\n\n");
        EXPECT_TRUE(copy.text.substr(c.opening.size() + quoted.size() + 2).starts_with(c.request_start));
        // The copy is already marked as a recovery, so a second correction is refused. The caller
        // learns from false that it has to stop the flow.
        EXPECT_FALSE(protocol_recovery(held, "dst", copy, reply, c.mode));
        bench.unlock();
        EXPECT_EQ(bench.last("protocol_retry")->payload["message"], c.notice);
    }
}

TEST(ForwardLimits, CountsKeepTheirRootAndEvictAnother) {
    Bench bench;
    auto& held = bench.lock();
    // Makes 513 other roots (0 to 512), which with the current one gives 514 counts.
    for (int i = 0; i <= 512; ++i) held->forwards["old-" + std::to_string(i)] = 1;
    held->forwards[kRoot] = 3;
    FlowTask task = task_new("x");
    task.root_id = kRoot;
    // The forward goes through and makes room by dropping one count of another root: 514 become
    // 513. The current root keeps its own and goes from 3 to 4. Were it evicted instead, its limit
    // would start again from zero.
    EXPECT_TRUE(forward_task_with_limits(held, "dst", link("f1", "dst"), task, "encaminhamento"));
    EXPECT_EQ(held->forwards.size(), 513u);
    EXPECT_EQ(held->forwards[kRoot], 4);

    // At the maximum the next step is one too many, although the root still has forwards left.
    task.steps = kMaxAutomaticSteps;
    EXPECT_FALSE(forward_task_with_limits(held, "dst2", link("f1", "dst2"), task, "encaminhamento"));
    EXPECT_EQ(held->forwards[kRoot], 5);  // a refused step still counts as a forward
    // The target stays idle: a refusal comes before the task is handed over.
    EXPECT_FALSE(held->sessions["dst2"].current_task);
}

}  // namespace
}  // namespace kestrova::orchestrator
