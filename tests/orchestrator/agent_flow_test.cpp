// The agent commands' main road against the Node test adapter: configure,
// open, send, results and flow reports, interrupt, stop, and the faults of
// a session's end.
#include <fstream>

#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/agent_configure.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/tasks/agent_send.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/turns/adapter_event_handle.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "orchestrator/turns/turn_cancel.hpp"
#include "tests/orchestrator/adapter_harness.hpp"
#include "tests/orchestrator/event_golden.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using records::AgentEvent;

// A task the adapter takes and never answers: its turn runs until stopped.
const std::string kEndless = adapter_task(nlohmann::json::array());

// Tests drive the coordinator through its commands, then check the events it sent to the page and
// the state it holds under its lock. snapshot_states() and adapter_says() take that lock
// themselves, so the tests call them after their own locked block has closed.
class AgentFlowTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        // With echo off, the adapter does not report the lines it receives. A test that inspects
        // those lines through wait_received() turns echo on before open().
        plan({{"echo", false}});
    }

    std::map<std::string, std::string> snapshot_states() {
        std::map<std::string, std::string> states;
        auto held = lock();
        for (const auto& [id, session] : held->sessions)
            states[id] = records::agent_state_name(session.state).get<std::string>();
        return states;
    }

    // The session's tasks in the order the page learns of them.
    std::vector<std::string> task_texts(const std::string& id = "a1") {
        std::vector<std::string> texts;
        for (const auto& e : events_.all())
            if (e.kind == "task" && e.instance_id == id) texts.push_back(e.payload["text"]);
        return texts;
    }

    // nth counts the matching reports from zero: wait_report(1) waits for the second one and
    // wait_report(8) for the ninth.
    AgentEvent wait_report(std::size_t nth = 0) {
        return events_.wait_for([](const AgentEvent& e) { return e.kind == "flow_report"; }, 0, nth);
    }

    // What the adapter would write: one event with the session's token.
    void adapter_says(const std::string& id, const std::string& type, nlohmann::json payload) {
        // The token is read under the same lock that covers the handling, so the event carries the
        // session's current token. It goes straight to the handler, which lets a test end a turn
        // that the real adapter process leaves running.
        auto held = lock();
        const std::string token = session_lookup(held.state(), id)->token;
        adapter_event_handle(held, id, token, type, std::move(payload), {});
    }
};

TEST_F(AgentFlowTest, ATaskRunsToItsResultAndFlowReport) {
    configure_graph({agent()});
    open();
    EXPECT_EQ(snapshot_states(), (std::map<std::string, std::string>{{"a1", "idle"}}));
    // The events of the opening are dropped, so that the golden comparison below covers the task
    // alone.
    events_.clear();

    ASSERT_EQ(send("olá"), std::nullopt);
    const auto report = wait_report();
    EXPECT_EQ(report.payload["interrupted"], false);
    EXPECT_EQ(report.payload["task"], "olá");
    EXPECT_EQ(report.payload["answer"], "olá");
    EXPECT_EQ(report.payload["tasks"], 1);
    EXPECT_EQ(snapshot_states(), (std::map<std::string, std::string>{{"a1", "idle"}}));
    expect_golden("task_to_report", events_.all());
}

TEST_F(AgentFlowTest, QueuedTasksWaitCorrectionsGoFirstAndTheNinthIsRefused) {
    configure_graph({agent()});
    open();
    ASSERT_EQ(send(kEndless), std::nullopt);
    // The endless task must have left the queue before the loop starts. It then occupies the turn
    // and not a place in the queue, which leaves room for exactly eight more tasks.
    events_.wait_kind("task");
    for (int i = 1; i <= 8; ++i) ASSERT_EQ(send("tarefa " + std::to_string(i)), std::nullopt);
    EXPECT_EQ(send("nona"), "Fila da instância cheia (limite de 8 tarefas).");
    {
        // The queue is checked and changed under one lock, so no turn can take a task from it in
        // between.
        auto held = lock();
        auto& queue = session_lookup(held.state(), "a1")->queue;
        ASSERT_EQ(queue.size(), kMaxQueuedTasks);
        EXPECT_EQ(queue.front().display, "tarefa 1");
        // Room for a correction: it overtakes the plain tasks.
        queue.pop_back();
        // Removing "tarefa 8" leaves seven tasks, and the correction takes the eighth place. It is
        // added last but must run before "tarefa 1"; the group is the one field the test sets on
        // it.
        FlowTask correction = task_new("correção");
        correction.group = TaskGroup{"g1", 3};
        ASSERT_EQ(task_enqueue(held, "a1", std::move(correction)), std::nullopt);
    }
    // Each waiting task may announce itself; the first such event is the one for "tarefa 1".
    const auto queued = events_.wait_kind("queued");
    EXPECT_EQ(queued.payload["message"],
              "Mensagem na fila: será enviada quando o turno atual terminar. Para enviá-la já, cancele o "
              "turno.\n\ntarefa 1");

    {
        auto held = lock();
        ASSERT_EQ(cancel_current_turn(held, "a1"), std::nullopt);
    }
    EXPECT_EQ(events_.wait_kind("turn_cancelling").payload["message"],
              "Cancelando o turno atual… a mensagem na fila segue em seguida.");
    wait_report(8);  // the cancelled task, the correction and seven tasks
    // The list proves the order in which the tasks were started: the endless one, then the
    // correction that was queued last, then the plain tasks in the order they were sent. "tarefa
    // 8" is missing because it was taken out above, and "nona" because it was refused.
    EXPECT_EQ(task_texts(), (std::vector<std::string>{kEndless, "correção", "tarefa 1", "tarefa 2", "tarefa 3",
                                                      "tarefa 4", "tarefa 5", "tarefa 6", "tarefa 7"}));
    // The first result belongs to the endless task, as its cancellation is what lets the other
    // turns begin.
    const auto cancelled = events_.wait_kind("result");
    EXPECT_EQ(cancelled.payload["cancelled"], true);
    EXPECT_EQ(snapshot_states(), (std::map<std::string, std::string>{{"a1", "idle"}}));
}

// A PNG whose message passes the adapter's 2 MB line once written as base64.
records::ImageAttachment oversize_image() {
    // The 11 characters of the prefix and 1,989,989 more make 1,990,000, a multiple of four, so
    // the base64 text is whole without padding.
    return {"grande.png", "image/png", "iVBORw0KGgo" + std::string(1'989'989, 'A')};
}

// The session's refusals come before the size of the message.
TEST_F(AgentFlowTest, ATaskForASessionThatIsNotOpenIsRefused) {
    configure_graph({agent()});
    // The request is built by hand because it needs an image. It would also fail the size check,
    // so the answer shows which of the two checks ran first.
    const auto send_oversize = [&] {
        SendRequest request;
        request.id = "a1";
        request.text = "descreva a imagem";
        request.images = {oversize_image()};
        return agent_send(coordinator(), std::move(request));
    };
    EXPECT_EQ(send("olá"), "Abra a sessão coordenada de a1 antes de enviar a tarefa.");
    EXPECT_EQ(send_oversize(), "Abra a sessão coordenada de a1 antes de enviar a tarefa.");
    open();
    {
        auto held = lock();
        stop_instance(held, "a1");
    }
    // A stopped session is still known to the coordinator, so the refusal differs from the one for
    // a session that was not opened at all.
    EXPECT_EQ(send("olá"), "A sessão de destino está encerrada ou com erro. Abra-a novamente antes de encaminhar.");
    EXPECT_EQ(send_oversize(), "A sessão de destino está encerrada ou com erro. Abra-a novamente antes de encaminhar.");
    EXPECT_EQ(snapshot_states(), (std::map<std::string, std::string>{{"a1", "stopped"}}));
}

TEST_F(AgentFlowTest, StopEndsTheWorkAndReportsItsFlowsAsInterrupted) {
    configure_graph({agent()});
    open();
    ASSERT_EQ(send(kEndless), std::nullopt);
    events_.wait_kind("task");
    // This second task waits behind the endless one, so the stop has two flows to report: one that
    // is running and one that has not started.
    ASSERT_EQ(send("na fila"), std::nullopt);
    events_.clear();
    pid_t pid = 0;
    {
        auto held = lock();
        // The pid is copied before the stop, so that the end of the process can still be checked
        // afterwards, whatever became of the session's child.
        pid = session_lookup(held.state(), "a1")->child->pid();
        stop_instance(held, "a1");
    }
    EXPECT_TRUE(process_ends(pid));
    EXPECT_EQ(snapshot_states(), (std::map<std::string, std::string>{{"a1", "stopped"}}));
    expect_golden("stop_with_work", events_.all());
}

TEST_F(AgentFlowTest, SendComposesInstructionsBackgroundAndAuditAndChecksItsInput) {
    auto a1 = agent();
    a1.instructions = "Seja breve.";
    auto a2 = agent("a2");
    configure_graph({a1, a2}, {link("l1", "a1", "a2", records::LinkMode::audit)});
    open();
    {
        // The configuration changed after the session opened: the new
        // instructions go before the task.
        auto held = lock();
        // The agent is edited in place, without a new configuration, so the open session still has
        // "Seja breve." as the instructions it started with. The send has to notice the difference
        // and put the new text before the task.
        held->agents[0].instructions = "Seja detalhista.";
    }
    ASSERT_EQ(send("revise"), std::nullopt);
    const auto sent = events_.wait_kind("task");
    // The lengths are in bytes. The three accented letters take two bytes each, so byte 60 falls
    // just after the blank line that follows "revise". The "PROT" in the expected text is
    // therefore cut off and not compared.
    EXPECT_EQ(sent.payload["text"].get<std::string>().substr(0, 60),
              std::string("INSTRUÇÕES DA INSTÂNCIA\nSeja detalhista.\n\nTAREFA\nrevise\n\nPROT").substr(0, 60));
    // The audit link from a1 to a2 adds its own block after the task, and this marker shows that
    // the block is there.
    EXPECT_NE(sent.payload["text"].get<std::string>().find("KESTROVA_HANDOFF"), std::string::npos);

    struct Case {
        const char* name;
        std::string text;
        bool background;
        std::optional<std::string> expected;
    };
    // A text of nothing but white space counts as empty and gets the same answer as one a single
    // byte over the limit. The last case shows that a background task is accepted while the
    // instance's tool is Claude Code.
    const std::vector<Case> cases{
        {"blank", " \n\t ", false, "Envie uma tarefa de até 64 KB."},
        {"too long", std::string(kMaxTaskBytes + 1, 'x'), false, "Envie uma tarefa de até 64 KB."},
        {"background on claude", "x", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SendRequest request;
        request.id = "a1";
        request.text = c.text;
        request.background = c.background;
        EXPECT_EQ(agent_send(coordinator(), std::move(request)), c.expected) << c.name;
    }
    {
        auto held = lock();
        // Only the configuration changes here; the session was opened with the other tool. The
        // refusal below therefore follows the tool that is configured at the time of the send.
        held->agents[0].tool = "codex";
    }
    SendRequest background;
    background.id = "a1";
    background.text = "x";
    background.background = true;
    background.board = "card-1";
    EXPECT_EQ(agent_send(coordinator(), background), "Tarefas em segundo plano estão disponíveis no Claude Code.");
}

// The adapter drops any line over its limit unread: such a message is refused
// before it is queued, or dropped with a notice if it only grows that large
// when it is sent, and the session never waits for an answer to it.
TEST_F(AgentFlowTest, AMessageOverTheAdaptersLineLimitIsNeverSentAndNeverAwaited) {
    configure_graph({agent()});
    open();
    events_.clear();
    SendRequest request;
    request.id = "a1";
    request.text = "descreva a imagem";
    request.images = {oversize_image()};
    const auto refused = agent_send(coordinator(), std::move(request));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused,
              "A mensagem para o agente tem 2,0 MB com as imagens, acima do limite de 2 MB que ele recebe de uma vez. "
              "Anexe menos imagens, imagens menores ou encurte o texto.");

    FlowTask huge = task_new("encaminhada");
    // The text alone fills the limit, so the JSON around it takes the line over. task_enqueue()
    // still accepts it, since the size is checked again when the task is about to be sent.
    huge.text = std::string(kAdapterLineLimit, 'x');
    {
        auto held = lock();
        ASSERT_EQ(task_enqueue(held, "a1", std::move(huge)), std::nullopt);
    }
    const auto notice = events_.wait_kind("needs_attention");
    EXPECT_TRUE(
        notice.payload["message"].get<std::string>().starts_with("A tarefa não foi enviada. A mensagem para o "
                                                                 "agente tem 2,0 MB"));
    // A session that was still waiting for an answer to the dropped task would leave this one in
    // the queue, and the report would not come.
    ASSERT_EQ(send("depois"), std::nullopt);
    wait_report();
    // Neither the refused message nor the dropped one was announced to the page as a task.
    EXPECT_EQ(task_texts(), std::vector<std::string>{"depois"});
    EXPECT_EQ(snapshot_states(), (std::map<std::string, std::string>{{"a1", "idle"}}));
}

// Only files inside the instance's attachments folder can be attached,
// whatever path the page names.
TEST_F(AgentFlowTest, AttachedFilesMustLieInTheInstancesFolder) {
    configure_graph({agent()});
    open();
    const fs::path folder = home_.root() / "anexos" / "a1";
    fs::create_directories(folder);
    std::ofstream(folder / "nota.txt") << "x";
    std::ofstream(home_.root() / "fora.txt") << "x";
    const std::string missing = "Anexo não encontrado. Anexe o arquivo de novo.";
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::optional<std::string> expected;
    };
    // The eleven entries name a file that can be attached, so their number is the only thing wrong
    // with them. The "climbing out" path starts with the folder's own path yet leads to fora.txt,
    // which exists, so comparing the unresolved text would let it through. The folder lies within
    // itself but is not a file.
    const std::vector<Case> cases{
        {"eleven files", std::vector<std::string>(11, (folder / "nota.txt").string()),
         "Você pode anexar até 10 arquivos por mensagem."},
        {"outside the folder", {(home_.root() / "fora.txt").string()}, missing},
        {"climbing out", {(folder / ".." / ".." / "fora.txt").string()}, missing},
        {"the folder itself", {folder.string()}, missing},
        {"missing file", {(folder / "nada.txt").string()}, missing},
        {"inside", {(folder / "nota.txt").string()}, std::nullopt},
    };
    for (const auto& c : cases) {
        SendRequest request;
        request.id = "a1";
        request.text = "leia";
        request.files = c.files;
        EXPECT_EQ(agent_send(coordinator(), std::move(request)), c.expected) << c.name;
    }
    // The refused cases announce no task, so the first task event is that of the last case.
    const auto task = events_.wait_kind("task");
    EXPECT_EQ(task.payload["text"], "leia");  // the block goes to the agent, not to the page
    EXPECT_EQ(task.payload["files"], nlohmann::json({fs::canonical(folder / "nota.txt").string()}));
}

// An attached PDF whose text was extracted at upload gets a line naming it.
TEST_F(AgentFlowTest, AnAttachedPdfBringsItsExtractedText) {
    configure_graph({agent()});
    plan({{"echo", true}});
    open();
    // The folder does not exist yet, which canonical() would reject. The path is resolved here
    // because the expected message below is built from it and the agent is given resolved paths.
    const fs::path folder = fs::weakly_canonical(home_.root() / "anexos" / "a1");
    fs::create_directories(folder / "1-a");
    fs::create_directories(folder / "2-b");
    std::ofstream(folder / "1-a" / "Relatorio.PDF") << "%PDF";
    // The extracted text lies beside the PDF under its full name plus ".txt". The upper-case
    // extension checks that case does not matter, and the second PDF has no such file, so its
    // entry gets no extra line.
    std::ofstream(folder / "1-a" / "Relatorio.PDF.txt") << "Texto extraído pelo Kestrova de: ...";
    std::ofstream(folder / "2-b" / "sem-texto.pdf") << "%PDF";
    SendRequest request;
    request.id = "a1";
    request.text = "leia";
    request.files = {(folder / "1-a" / "Relatorio.PDF").string(), (folder / "2-b" / "sem-texto.pdf").string()};
    ASSERT_EQ(agent_send(coordinator(), std::move(request)), std::nullopt);
    const auto sent = nlohmann::json::parse(events_.wait_received("send")["line"].get<std::string>());
    EXPECT_EQ(sent["text"],
              "leia\n\nARQUIVOS ANEXADOS\nO usuário anexou estes arquivos à mensagem. Leia-os com suas "
              "ferramentas antes de responder:\n- Relatorio.PDF: " +
                  (folder / "1-a" / "Relatorio.PDF").string() +
                  "\n  Texto extraído: " + (folder / "1-a" / "Relatorio.PDF.txt").string() +
                  "\n- sem-texto.pdf: " + (folder / "2-b" / "sem-texto.pdf").string());
}

// Several of the cases have more than one fault, so the expected message also fixes the order of
// the checks: the counts, then the agents, then for each link its source, its target and whether
// the pair can be automated.
TEST_F(AgentFlowTest, ConfigureChecksTheWholeGraphFirst) {
    auto shell = agent("s1", "bash");
    auto other = agent("b1");
    other.workspace_id = "w2";
    auto model = agent("m1");
    // The identifier is one character longer than the longest accepted length if that is 200; the
    // case that uses it also has a link from the unknown "zz", and the model must be reported
    // first.
    model.model = std::string(201, 'm');
    std::vector<records::AgentConfig> many(101, agent());
    std::vector<records::LinkConfig> links(201, link("l", "a1", "a2", records::LinkMode::manual));
    // Both ends of this link are unknown. It would be refused for its source if it were enabled.
    auto paused = link("l1", "x", "y");
    paused.enabled = false;
    struct Case {
        const char* name;
        records::Graph graph;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"101 agents", {many, {}, {}}, "Limite de instâncias/ligações excedido."},
        {"201 links", {{agent()}, links, {}}, "Limite de instâncias/ligações excedido."},
        {"bad model", {{agent(), model}, {link("l1", "zz", "a1")}, {}}, "Identificador de modelo inválido."},
        {"no source", {{agent()}, {link("l1", "x", "y")}, {}}, "Origem não encontrada"},
        {"no target", {{shell}, {link("l1", "s1", "y")}, {}}, "Destino não encontrado"},
        {"to itself",
         {{agent()}, {link("l1", "a1", "a1")}, {}},
         "Automação disponível entre instâncias de Claude Code, Codex, OpenCode ou Cursor no mesmo workspace."},
        {"two workspaces",
         {{agent(), other}, {link("l1", "a1", "b1", records::LinkMode::review)}, {}},
         "Automação disponível entre instâncias de Claude Code, Codex, OpenCode ou Cursor no mesmo workspace."},
        {"paused links are not checked", {{agent()}, {paused}, {}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(graph_check(c.graph), c.expected) << c.name;
    // A refused graph must leave nothing behind: the agents are still empty after the call, not
    // filled with the part that passed.
    EXPECT_EQ(agent_configure(coordinator(), cases[0].graph), cases[0].expected);
    EXPECT_TRUE(lock()->agents.empty());
}

// Each configuration hands the account registry every pool folder in use,
// once, tools then folders in byte order; fixed accounts are not pooled.
TEST_F(AgentFlowTest, ConfigureRegistersThePoolFoldersInUse) {
    // The pool lists b before a, and a2 names folder a again under another label; the result must
    // still be a, then b, each once. The same folder under codex is a pair of its own, because the
    // tool is part of the key.
    auto claude = agent("a1");
    claude.account_pool = {{"/contas/b", "B"}, {"/contas/a", "A"}};
    claude.account = "/contas/fixa";
    auto again = agent("a2");
    again.account_pool = {{"/contas/a", "A de novo"}};
    auto codex = agent("c1", "codex");
    codex.account_pool = {{"/contas/a", "A"}};
    configure_graph({claude, again, codex});
    // A graph without pools still hands over a list, an empty one, which is the second entry
    // expected below.
    configure_graph({agent("a1")});
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(services_->registered_,
              (std::vector<Pairs>{{{"claude", "/contas/a"}, {"claude", "/contas/b"}, {"codex", "/contas/a"}}, {}}));
}

// The Cursor folders of the Cursor instances that left go, in their old
// order; an instance that only changed its tool keeps its folders.
TEST_F(AgentFlowTest, ConfigureRemovesTheFoldersOfCursorInstancesThatLeft) {
    // b1 and a1 leave in the next graph and are listed in this order, not sorted. c1 leaves too,
    // but it is not a Cursor instance. k1 stays under another tool, so it is not listed then, nor
    // when it leaves at the end.
    configure_graph({agent("b1", "cursor"), agent("a1", "cursor"), agent("k1", "cursor"), agent("c1")});
    configure_graph({agent("k1", "claude"), agent("n1", "cursor")});
    // The same graph again removes no one and must not add an empty entry to the list of calls.
    configure_graph({agent("k1", "claude"), agent("n1", "cursor")});
    configure_graph({});
    std::lock_guard calls(services_->calls_mutex_);
    EXPECT_EQ(services_->pruned_, (std::vector<std::vector<std::string>>{{"b1", "a1"}, {"n1"}}));
}

// The connection files hold the cards' passwords: a configuration writes an
// instance's session files, with the cards it reads itself, only while its
// session is open (else with none, which removes them), refreshes its
// terminal's, with all of them, only where a terminal wrote them, then prunes
// the folders of everything but the instances and the unfinished background
// workers; stopping the instance removes its session's files.
TEST_F(AgentFlowTest, DatabaseFilesLastOnlyWhileTheSessionOrTerminalThatUsesThemRuns) {
    auto with_cards = agent("a1");
    // The instance reads d1 itself, while d2 is read through a sub-agent. This is why the
    // session's files get one card and the terminal's get two.
    with_cards.databases = {{.id = "d1", .alias = "proprio"},
                            {.id = "d2", .alias = "consultado", .sub_agent = records::SubAgent{"claude", "", ""}}};
    {
        auto held = lock();
        // The workers are put in the table directly, one unfinished and one done. Only the folder
        // of the unfinished one may appear among those kept, next to those of the two instances.
        held->workers["a1~bg~00000001"] = WorkerRecord{.parent = "a1", .done = false};
        held->workers["a1~bg~00000002"] = WorkerRecord{.parent = "a1", .done = true};
    }
    using Writes = std::vector<std::pair<fs::path, std::size_t>>;
    const fs::path pg = services_->database_card_dir("a1").parent_path();
    configure_graph({with_cards, agent("b1")});
    // No session is open yet, so both instances are written with zero cards, and no terminal
    // folder is touched because none exists.
    EXPECT_EQ(services_->written_, (Writes{{pg / "a1", 0}, {pg / "b1", 0}}));
    EXPECT_EQ(services_->database_kept_, (std::vector<std::vector<std::string>>{{"a1", "b1", "a1~bg~00000001"}}));

    fs::create_directories(pg / "a1" / "pty");
    // This file stands for what a terminal would have left. Its presence is what makes the next
    // configuration refresh the pty folder.
    std::ofstream(pg / "a1" / "pty" / "pg_service.conf") << "# um terminal escreveu\n";
    open("a1");
    // Whatever the opening wrote is dropped, so that the comparison holds the writes of the next
    // configuration alone.
    services_->written_.clear();
    configure_graph({with_cards, agent("b1")});
    EXPECT_EQ(services_->written_, (Writes{{pg / "a1", 1}, {pg / "a1" / "pty", 2}, {pg / "b1", 0}}));

    services_->written_.clear();
    {
        auto held = lock();
        stop_instance(held, "a1");
    }
    // Stopping clears the session's files with a write of zero cards and leaves the terminal's
    // folder as it is, since the terminal does not end with the session.
    EXPECT_EQ(services_->written_, (Writes{{pg / "a1", 0}}));
}

// A removed link takes its queued tasks with it; their root is reported,
// and reported as interrupted, not as a finished flow.
TEST_F(AgentFlowTest, ConfigureDropsTasksOfARemovedLinkAndReportsTheirRootInterrupted) {
    configure_graph({agent(), agent("a2")}, {link("l1", "a1", "a2")});
    open("a1");
    open("a2");
    // Both sessions are kept busy, so the task forwarded to a2 below stays in its queue until the
    // link is removed.
    ASSERT_EQ(send(kEndless, "a1"), std::nullopt);
    ASSERT_EQ(send(kEndless, "a2"), std::nullopt);
    events_.wait_for([](const AgentEvent& e) { return e.kind == "task" && e.instance_id == "a2"; });
    std::string root;
    {
        auto held = lock();
        FlowTask forwarded = task_new("encaminhada");
        // Sharing a1's root makes the queued task part of a1's flow, although it waits in another
        // session.
        root = forwarded.root_id = session_lookup(held.state(), "a1")->current_task->root_id;
        forwarded.link_id = "l1";
        ASSERT_EQ(task_enqueue(held, "a2", std::move(forwarded)), std::nullopt);
    }
    // a1's own work ends well, but the flow must stay open, because a task of the same root is
    // still queued in a2.
    adapter_says("a1", "result", {{"error", false}, {"text", "feito"}});
    EXPECT_TRUE(lock()->flows.contains(root));

    configure_graph({agent(), agent("a2")});
    // a2's endless task is still running, so the first report can only be that of the root that
    // lost its queued task.
    const auto report = wait_report();
    EXPECT_EQ(report.payload["rootId"], root);
    EXPECT_EQ(report.payload["interrupted"], true);
    EXPECT_TRUE(session_lookup(lock().state(), "a2")->queue.empty());
}

// A failed turn drops the session's queue; a flow with a task in it is
// reported as interrupted, not as finished.
TEST_F(AgentFlowTest, AFailedTurnInterruptsTheFlowsOfItsQueuedTasks) {
    configure_graph({agent(), agent("a2")});
    open("a1");
    open("a2");
    ASSERT_EQ(send(kEndless, "a1"), std::nullopt);
    // The failure comes a moment later, so that the other flow's task is
    // queued behind the running turn first.
    ASSERT_EQ(
        send(adapter_task({{{"pause", 300}},
                           {{"emit", {{"type", "result"}, {"payload", {{"error", true}, {"errors", {"quebrou"}}}}}}}}),
             "a2"),
        std::nullopt);
    {
        auto held = lock();
        FlowTask other = task_new("de outro fluxo");
        // The task belongs to a1's flow but waits in a2, behind the turn that is about to fail.
        other.root_id = session_lookup(held.state(), "a1")->current_task->root_id;
        ASSERT_EQ(task_enqueue(held, "a2", std::move(other)), std::nullopt);
    }
    const auto failed =
        events_.wait_for([](const AgentEvent& e) { return e.kind == "result" && e.instance_id == "a2"; });
    EXPECT_EQ(failed.payload["error"], true);
    EXPECT_EQ(failed.payload["errors"], nlohmann::json({"quebrou"}));
    EXPECT_EQ(wait_report().payload["interrupted"], true);  // a2's own flow
    // a1 finishes without an error, yet its flow is still reported as interrupted, because the
    // task it had in a2's queue was lost with the failed turn.
    adapter_says("a1", "result", {{"error", false}, {"text", "feito"}});
    EXPECT_EQ(wait_report(1).payload["interrupted"], true);
    EXPECT_EQ(snapshot_states(), (std::map<std::string, std::string>{{"a1", "idle"}, {"a2", "error"}}));
}

// An adapter that reports an error is ended: nothing it writes afterwards
// reaches the session.
TEST_F(AgentFlowTest, AnAdapterErrorEndsTheAdapter) {
    configure_graph({agent()});
    open();
    pid_t pid = 0;
    {
        auto held = lock();
        pid = session_lookup(held.state(), "a1")->child->pid();
    }
    // The adapter is told to write an error and then a text, so there is a late line that has to
    // be ignored.
    ASSERT_EQ(send(adapter_task({{{"emit", {{"type", "error"}, {"payload", {{"message", "falhou"}}}}}},
                                 {{"emit", {{"type", "text"}, {"payload", {{"text", "depois do erro"}}}}}}})),
              std::nullopt);
    const auto report = wait_report();
    EXPECT_EQ(report.payload["interrupted"], true);
    EXPECT_TRUE(process_ends(pid));
    {
        auto held = lock();
        const auto* session = session_lookup(held.state(), "a1");
        // Events are handed in with the session's token. With the token cleared, those of the old
        // adapter no longer match the session.
        EXPECT_TRUE(session->token.empty());
        EXPECT_EQ(session->state, records::AgentState::error);
    }
    // The process has been seen to end before the events are searched. Payloads without a text
    // count as empty here.
    for (const auto& e : events_.all()) EXPECT_NE(e.payload.value("text", ""), "depois do erro");
}

TEST_F(AgentFlowTest, AReviewerStartsAFreshConversationForANewRootOnly) {
    auto reviewer = agent();
    reviewer.role = records::Role::Revisor;
    configure_graph({reviewer});
    plan({{"echo", true}});
    open();
    ASSERT_EQ(send("primeira"), std::nullopt);
    wait_report();
    ASSERT_EQ(send("segunda"), std::nullopt);
    // The second report is awaited so that both tasks are complete before the resets are counted.
    wait_report(1);
    const auto reset = events_.wait_received("reset");
    EXPECT_FALSE(reset.empty());
    EXPECT_EQ(events_.wait_kind("fresh_conversation").payload["message"],
              "Nova conversa para esta tarefa: o histórico das tarefas anteriores não entra no contexto.");
    std::size_t resets = 0;
    // Two tasks with different roots give one reset: the first has no earlier conversation to
    // leave behind. The quotes in the search keep longer words that contain "reset" from matching.
    for (const auto& e : events_.all())
        if (e.kind == "received" && e.payload["line"].get<std::string>().find("\"reset\"") != std::string::npos)
            ++resets;
    EXPECT_EQ(resets, 1u);
}

TEST_F(AgentFlowTest, AChangedCardReconfiguresTheRunningAdapterAndTellsTheAgent) {
    configure_graph({agent()});
    plan({{"echo", true}});
    open();
    auto changed = agent();
    changed.codes = {{"c1", "Backend", "/src", ""}};
    // The graph changes while the session is open. The running adapter must be sent the new cards,
    // and the agent must be told of them in its next message, before the user's own text.
    configure_graph({changed});
    ASSERT_EQ(send("olá"), std::nullopt);
    const auto reconfigure = nlohmann::json::parse(events_.wait_received("reconfigure")["line"].get<std::string>());
    EXPECT_EQ(reconfigure["type"], "reconfigure");
    const auto sent = nlohmann::json::parse(events_.wait_received("send")["line"].get<std::string>());
    EXPECT_EQ(sent["text"],
              "[Kestrova] Os cards ligados a esta sessão mudaram desde a última mensagem. Vale o que segue, mesmo "
              "que algo anterior nesta conversa diga o contrário:\n- novo card de Código ligado: \"Backend\"\n\nolá");
    EXPECT_EQ(events_.wait_kind("plugins_updated").payload["message"],
              "Plugins ligados atualizados: a sessão continua a mesma conversa com os cards atuais.");
}

}  // namespace
}  // namespace kestrova::orchestrator
