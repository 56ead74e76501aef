// Coordinated sessions end to end: the real adapter process (the Node test
// adapter), its three threads, the event handler and the stops.
#include <gmock/gmock.h>

#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "orchestrator/turns/turn_cancel.hpp"
#include "platform/process_tree.hpp"
#include "tests/orchestrator/adapter_harness.hpp"
#include "tests/support/thread_start_refused.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using records::AgentEvent;
using records::AgentState;

// The root id is the id behind "r-", the pattern send_task uses too, so queued("t2") gives root
// "r-t2" and a test can tell from a rootId which task an event belongs to. The text stays empty,
// as these tasks only need to sit in a queue.
FlowTask queued(const std::string& id, std::optional<std::string> chat = std::nullopt) {
    FlowTask task;
    task.id = id;
    task.root_id = "r-" + id;
    task.chat_id = std::move(chat);
    return task;
}

// The kind is tested first, so the payload of another kind is never indexed: on a const json,
// operator[] with an absent key is undefined behaviour.
bool reports_state(const AgentEvent& e, const char* state) { return e.kind == "state" && e.payload["state"] == state; }

// The session under test is shared with the threads that feed events_. Tests therefore change or
// read it inside short lock scopes, and leave those scopes before they wait for an event.
class SessionTest : public AdapterTest {
protected:
    // Opens a1 and waits until its adapter is ready.
    void start(records::AgentConfig config = agent()) {
        configure({config});
        ASSERT_EQ(agent_start_session(coordinator(), config.id, false), std::nullopt);
        // Matching the instance id as well as the state keeps the idle report of another instance
        // from ending the wait. The wait looks at events already logged too, so a test that starts
        // twice has to clear events_ in between.
        events_.wait_for([&](const AgentEvent& e) { return e.instance_id == config.id && reports_state(e, "idle"); });
    }

    // What the session pump does: the task becomes current and "send" goes out.
    void send_task(const std::string& text, const std::string& task_id = "t1") {
        // One guard covers the whole hand-over, so code that takes the same lock sees either no
        // task or a task that is current, working and sent.
        auto held = lock();
        CoordinatedSession& session = *session_lookup(held.state(), "a1");
        FlowTask task;
        task.id = task_id;
        task.root_id = "r-" + task_id;
        // The task is made current before "send" goes out, so that an answer arriving quickly
        // finds the turn it has to end.
        session.current_task = task;
        agent_state_set(held, "a1", AgentState::working);
        ASSERT_EQ(adapter_send_message(session.commands, "send", text, {}), std::nullopt);
    }

    // The guard is a temporary that lives until the return value has been copied, so the token is
    // read under the lock. It takes the lock itself, and tests call it outside their own lock
    // scopes.
    std::string token() { return session_lookup(lock().state(), "a1")->token; }

    // The child is dereferenced without a check, so this is for a session whose adapter is still
    // held. Once the adapter has ended, child is empty; a test that needs the pid afterwards must
    // fetch it first.
    pid_t adapter_pid() {
        auto held = lock();
        return session_lookup(held.state(), "a1")->child->pid();
    }
};

TEST_F(SessionTest, StartWritesTheInitLineFirstAndReadyMakesTheSessionIdle) {
    start();
    // A "received" event carries the raw line the adapter read, as a string inside its payload,
    // hence the second parse.
    auto init = nlohmann::json::parse(events_.wait_received("init")["line"].get<std::string>());
    EXPECT_EQ(init["name"], "Ana");
    EXPECT_EQ(init["cwd"], "");
    const auto all = events_.all();
    // The fatal check guards the indexing below: with fewer than three events all[2] would be out
    // of range.
    ASSERT_GE(all.size(), 3u);
    EXPECT_TRUE(reports_state(all[0], "starting"));
    EXPECT_EQ(all[1].kind, "account");
    EXPECT_EQ(all[2].kind, "received");  // nothing reached the adapter before its init line
    // "ready" is consumed by the session: it shows only as the ready flag and the idle state,
    // never as an event of its own.
    EXPECT_FALSE(std::ranges::any_of(all, [](const AgentEvent& e) { return e.kind == "ready"; }));
    auto held = lock();
    EXPECT_TRUE(session_lookup(held.state(), "a1")->ready);
}

TEST_F(SessionTest, TaskTextIsOneSendLineWhateverItHolds) {
    start();
    // The text holds a line feed, a carriage return, U+2028 and a whole close command. Commands
    // are separated by line ends, so text written unescaped would make its second line a real
    // "close"; escaped as JSON it stays inside one "send" line.
    const std::string text = "olá\n{\"type\":\"close\"}\r\n\u2028fim";
    send_task(text);
    auto line = nlohmann::json::parse(events_.wait_received("send")["line"].get<std::string>());
    EXPECT_EQ(line["text"], text);
    EXPECT_EQ(events_.wait_kind("text").payload["text"], text);
    // The turn is over only with its result, so the state is read after this wait and not after
    // the echoed text.
    auto result = events_.wait_kind("result");
    EXPECT_EQ(result.payload["error"], false);
    auto held = lock();
    const CoordinatedSession& session = *session_lookup(held.state(), "a1");
    EXPECT_FALSE(session.current_task);
    EXPECT_EQ(session.state, AgentState::idle);
    EXPECT_TRUE(session.child) << "the adapter did not take the text for a close";
}

TEST_F(SessionTest, EventsArePassedOnAndKeepTheSessionBookkeeping) {
    start();
    // adapter_task turns the list into a task text that the test adapter carries out step by step.
    // The steps mix known events with a line that is no JSON and a JSON line without a type, to
    // show that neither stops the reading.
    send_task(adapter_task({
        {{"emit", {{"type", "session"}, {"payload", {{"sessionId", "conv-7"}}}}}},
        {{"emit", {{"type", "approval"}, {"payload", {{"requestId", "q1"}, {"input", {1, 2}}}}}}},
        {{"emit", {{"type", "limits"}, {"payload", {{"provider", "x"}}}}}},
        {{"raw", "não é json"}},
        {{"raw", R"({"payload":{"a":1}})"}},
        {{"emit", {{"type", "tool_result"}, {"payload", {{"id", "u1"}}}}}},
    }));
    // Lines are handled in the order they were written, so once the last step arrives the five
    // before it have been dealt with and the checks for absent events mean something.
    events_.wait_kind("tool_result");
    auto held = lock();
    const CoordinatedSession& session = *session_lookup(held.state(), "a1");
    EXPECT_EQ(session.conversation_id, "conv-7");
    // The input of an approval is kept under its request id, here "q1" with the array [1, 2], and
    // the session stays in the approval state because nothing has answered it.
    EXPECT_EQ(session.approvals.at("q1"), nlohmann::json({1, 2}));
    EXPECT_EQ(session.state, AgentState::approval);
    const auto all = events_.all();
    // Limits readings are taken in by the program and not passed on as events.
    EXPECT_FALSE(std::ranges::any_of(all, [](const AgentEvent& e) { return e.kind == "limits"; }));
    EXPECT_TRUE(std::ranges::any_of(all, [](const AgentEvent& e) {
        return e.kind.empty() && e.payload == nlohmann::json({{"a", 1}});
    })) << "a line without a type is passed on with an empty kind";
}

TEST_F(SessionTest, OverlongLinesAreSkippedAndReadingGoesOn) {
    start();
    // The two sizes sit on either side of the limit: a line of 2,000,001 bytes is dropped whole,
    // one of 2,000,000 is still read. "A" and "B" show that reading picks up at the right place
    // after each.
    send_task(adapter_task({
        {{"bigLine", 2'000'001}},
        {{"emit", {{"type", "text"}, {"payload", {{"text", "A"}}}}}},
        {{"bigLine", 2'000'000}},
        {{"emit", {{"type", "text"}, {"payload", {{"text", "B"}}}}}},
    }));
    // Waiting for any "text" would stop at "A", before the second big line had been read.
    events_.wait_for([](const AgentEvent& e) { return e.kind == "text" && e.payload["text"] == "B"; });
    std::vector<std::size_t> text_sizes;
    for (const auto& e : events_.all())
        if (e.kind == "text") text_sizes.push_back(e.payload["text"].get<std::string>().size());
    // bigLine counts the whole line, JSON around the text included. That shell is 37 bytes, so the
    // accepted line carries 2,000,000 - 37 = 1,999,963 bytes of text, and the expected sizes are
    // 1, 1,999,963 and 1.
    const std::size_t shell = std::string(R"({"type":"text","payload":{"text":""}})").size();
    EXPECT_EQ(text_sizes, (std::vector<std::size_t>{1, 2'000'000 - shell, 1}));
}

TEST_F(SessionTest, DiagnosticsComeFromStandardErrorCutAtACharacterBoundary) {
    start();
    // "é" takes two bytes in UTF-8, numbers 2000 and 2001 here, so a cut after 2000 bytes falls
    // inside it. The expected text drops the character whole and keeps the 1999 letters before it.
    const std::string cut_in_char = std::string(1999, 'a') + "é" + "resto";
    send_task(adapter_task({{{"stderr", ""}}, {{"stderr", cut_in_char}}}));
    auto first = events_.wait_kind("diagnostic");
    EXPECT_EQ(first.payload["text"], "");
    // The empty diagnostic is already in the log and would match on kind alone, so the second wait
    // asks for a text that is not empty.
    auto second = events_.wait_for(
        [](const AgentEvent& e) { return e.kind == "diagnostic" && !e.payload["text"].get<std::string>().empty(); });
    EXPECT_EQ(second.payload["text"], std::string(1999, 'a') + "\n[conteúdo truncado]");
}

TEST_F(SessionTest, CrashWhileWorkingEndsTheSessionAndALaterWriteFails) {
    start();
    // The pid is taken now because the session releases its child when the adapter ends.
    const pid_t pid = adapter_pid();
    send_task(adapter_task({{{"crash", true}}}));
    events_.wait_kind("closed");
    {
        auto held = lock();
        const CoordinatedSession& session = *session_lookup(held.state(), "a1");
        EXPECT_EQ(session.state, AgentState::stopped);
        EXPECT_FALSE(session.current_task);
        EXPECT_FALSE(session.child) << "the ended adapter is released";
    }
    EXPECT_TRUE(process_ends(pid));

    // The writer still runs: the next command fails on the closed pipe, and
    // every command after that is refused.
    {
        auto held = lock();
        // Handing over a command succeeds even with the adapter gone, since the write happens
        // later on the writer's thread. The failure therefore comes back as an "error" event, not
        // as this return value.
        EXPECT_EQ(adapter_send_json(session_lookup(held.state(), "a1")->commands, {{"type", "compact"}}), std::nullopt);
    }
    // This wait must come before the second attempt: until the writer has met the broken pipe, a
    // command would still be accepted.
    auto error = events_.wait_kind("error");
    EXPECT_EQ(error.payload["message"], "Falha ao enviar comando ao adaptador: Broken pipe");
    auto held = lock();
    EXPECT_EQ(adapter_send_json(session_lookup(held.state(), "a1")->commands, {{"type", "compact"}}),
              std::string(kAdapterGone));
}

TEST_F(SessionTest, InvalidUtf8OnStandardOutputEndsTheSessionLikeItsEnd) {
    start();
    // "é" in Latin-1 inside a JSON text.
    send_task(
        adapter_task({{{"rawHex", "7b2274797065223a2274657874222c227061796c6f6164223a7b2274657874223a22e9227d7d"}},
                      {{"emit", {{"type", "text"}, {"payload", {{"text", "depois"}}}}}}}));
    // "closed" marks the end of reading, so a text event that is missing by now will not turn up
    // later.
    events_.wait_kind("closed");
    for (const auto& e : events_.all()) EXPECT_NE(e.kind, "text") << "nothing is read after the bad line";
}

TEST_F(SessionTest, InterruptCancelsOnceAndTheAdapterEndsTheTurn) {
    start();
    {
        auto held = lock();
        // Without a running turn, and with an unknown id, the caller gets a message back instead
        // of nullopt, and nothing is sent.
        EXPECT_EQ(cancel_current_turn(held, "a1"), "Não há turno em andamento para cancelar.");
        EXPECT_EQ(cancel_current_turn(held, "nada"), "Sessão coordenada não está aberta.");
    }
    // A task with no steps sends no result, so the turn stays open until something interrupts it.
    send_task(adapter_task(nlohmann::json::array()));
    {
        auto held = lock();
        // A waiting task makes the cancelling notice below say that the queued message follows.
        session_lookup(held.state(), "a1")->queue.push_back(queued("t2"));
        EXPECT_EQ(cancel_current_turn(held, "a1"), std::nullopt);
        // A second request is accepted like the first but must not send another interrupt, which
        // the count at the end proves.
        EXPECT_EQ(cancel_current_turn(held, "a1"), std::nullopt);
    }
    EXPECT_EQ(events_.wait_kind("turn_cancelling").payload["message"],
              "Cancelando o turno atual… a mensagem na fila segue em seguida.");
    auto result = events_.wait_kind("result");
    EXPECT_EQ(result.payload["cancelled"], true);
    EXPECT_EQ(result.payload["rootId"], "r-t1");
    events_.wait_kind("turn_cancelled");

    // The watchdog of that turn finds it over.
    const std::string current = token();
    {
        auto held = lock();
        // The call is made directly, with the token and task id a real watchdog would carry. The
        // token still matches, but t1 has ended, so the session must not be restarted; a restart
        // would show as a changed token.
        turn_stop_watchdog(held, "a1", current, "t1");
        EXPECT_EQ(session_lookup(held.state(), "a1")->token, current);
        // "compact" serves as a fence: commands keep their order, so a second interrupt would have
        // been received before it.
        adapter_send_json(session_lookup(held.state(), "a1")->commands, {{"type", "compact"}});
    }
    // Everything sent before "compact" has reached the adapter: it was asked once.
    events_.wait_received("compact");
    const auto all = events_.all();
    EXPECT_EQ(std::ranges::count_if(all,
                                    [](const AgentEvent& e) {
                                        return e.kind == "received" && e.payload["line"] == R"({"type":"interrupt"})";
                                    }),
              1);
}

TEST_F(SessionTest, WatchdogRestartsAStuckTurnOnTheSameConversation) {
    // With no delay the watchdog acts at once after the cancel, so the test need not sit through
    // the usual grace time.
    watchdog_delay_ = std::chrono::milliseconds(0);
    // The adapter does nothing on an interrupt, which makes the turn stuck, and reports conv-1
    // when it starts, which gives the restart a conversation to resume.
    plan({{"onInterrupt", nlohmann::json::array()},
          {"onInit", {{{"emit", {{"type", "session"}, {"payload", {{"sessionId", "conv-1"}}}}}}}}});
    start();
    const std::string first_token = token();
    send_task(adapter_task(nlohmann::json::array()));
    {
        auto held = lock();
        session_lookup(held.state(), "a1")->queue.push_back(queued("t2"));
        // The background task dies with the old adapter, so the restart has to report it as
        // stopped.
        session_lookup(held.state(), "a1")->background_tasks.insert("bg1");
        ASSERT_EQ(cancel_current_turn(held, "a1"), std::nullopt);
    }
    auto restarted = events_.wait_kind("diagnostic");
    EXPECT_EQ(restarted.payload["text"],
              "O turno não parou a tempo: a CLI foi encerrada e a sessão reaberta na mesma conversa.");
    // The index counts from zero: 1 is the second init line, the one the reopened adapter
    // received.
    auto init = nlohmann::json::parse(events_.wait_received("init", 1)["line"].get<std::string>());
    EXPECT_EQ(init["resume"], "conv-1");
    const auto all = events_.all();
    EXPECT_TRUE(std::ranges::any_of(
        all, [](const AgentEvent& e) { return e.kind == "result" && e.payload["cancelled"] == true; }));
    EXPECT_TRUE(std::ranges::any_of(all, [](const AgentEvent& e) {
        return e.kind == "bg_task_done" && e.payload["taskId"] == "bg1" && e.payload["status"] == "stopped";
    }));
    // The waiting task is kept and goes to the new adapter once it is ready.
    events_.wait_for([](const AgentEvent& e) { return e.kind == "task" && e.payload["taskId"] == "t2"; });
    auto held = lock();
    const CoordinatedSession& session = *session_lookup(held.state(), "a1");
    EXPECT_NE(session.token, first_token);
    EXPECT_EQ(session.conversation_id, "conv-1");
}

TEST_F(SessionTest, EventsOfAReplacedAdapterAreIgnored) {
    // The old adapter ignores "close" and still talks after it; the new one does not.
    plan({{"onClose", {{{"emit", {{"type", "text"}, {"payload", {{"text", "velho"}}}}}}}}});
    start();
    plan(nlohmann::json::object());
    // The first adapter's idle report is already logged. Searching from this position makes the
    // wait below match only the report of the new adapter.
    const std::size_t from = events_.size();
    {
        auto held = lock();
        // Extracting the node frees the key "a1" for the new session while the old one stays alive
        // to be closed. Both steps share one guard, so the old adapter's events cannot be handled
        // in between, and node, declared after held, is destroyed before the lock is released.
        auto node = held->sessions.extract("a1");
        session_adapter_close(held, node.mapped());
        ASSERT_EQ(spawn_adapter_session(held, "a1", agent(), false, "", std::nullopt), std::nullopt);
    }
    events_.wait_for([](const AgentEvent& e) { return reports_state(e, "idle"); }, from);
    {
        auto held = lock();
        session_adapter_close(held, *session_lookup(held.state(), "a1"));
    }
    // Every thread of both adapters has ended, and nothing was shut down.
    ASSERT_TRUE(coordinator().threads().wait_all(kEventBound));
    for (const auto& e : events_.all()) {
        EXPECT_NE(e.kind, "closed");
        EXPECT_FALSE(e.kind == "text" && e.payload["text"] == "velho");
    }
    auto held = lock();
    // A deliberate close leaves the record and its state alone, unlike the crash above, which ends
    // in stopped.
    EXPECT_EQ(session_lookup(held.state(), "a1")->state, AgentState::idle);
}

TEST_F(SessionTest, NothingOutlivesAStopOrTheExitCleanUp) {
    // shutdown picks the program's exit path over closing the one session, and poisoned adds an
    // exception thrown under the lock before it. The plans vary whether the adapter obeys "close".
    struct Case {
        const char* name;
        nlohmann::json plan;
        bool shutdown;
        bool poisoned = false;
    };
    const std::vector<Case> cases{
        {"adapter ends on close, leaving its tool behind", nlohmann::json::object(), true},
        {"adapter ignores close", {{"onClose", nlohmann::json::array()}}, true},
        {"session closed while the program runs", {{"onClose", nlohmann::json::array()}}, false},
        {"exit clean-up after a holder failed inside the lock", nlohmann::json::object(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plan(c.plan);
        start();
        const pid_t adapter = adapter_pid();
        send_task(adapter_task({{{"spawnChild", true}}}));
        // The tool is a process started by the adapter, so killing the adapter alone would not be
        // enough; its pid is known only from this event.
        const pid_t tool = events_.wait_kind("child").payload["pid"].get<pid_t>();
        if (c.poisoned) {
            try {
                // The guard is destroyed while the exception unwinds, so the clean-up below meets
                // a lock whose last holder failed.
                auto held = lock();
                throw std::runtime_error("falhou");
            } catch (const std::runtime_error&) {
            }
        }
        if (c.shutdown) {
            coordinator_shutdown(coordinator());
        } else {
            auto held = lock();
            session_adapter_close(held, *session_lookup(held.state(), "a1"));
        }
        EXPECT_TRUE(process_ends(tool));
        EXPECT_TRUE(process_ends(adapter));
        // The loop resets the fixture by hand between cases. The log is emptied last, because an
        // old "idle" or "child" event would satisfy the waits of the next round at once.
        TearDown();
        coordinator_.reset();
        events_.clear();
    }
}

TEST_F(SessionTest, SpawnSetsTheAdapterEnvironment) {
    const nlohmann::json report = {
        {"env", {"CLAUDE_CONFIG_DIR", "ANTHROPIC_API_KEY", "CLAUDECODE", "MCP_TOOL_TIMEOUT", "PGSERVICEFILE"}}};
    plan({{"onInit", nlohmann::json::array({report})}});
    // Both variables are set in the test's own environment, so a null in the adapter's report
    // proves that they were removed and not merely absent.
    home_.set("ANTHROPIC_API_KEY", "segredo");
    home_.set("CLAUDECODE", "1");
    struct Case {
        const char* name;
        bool isolated;
        nlohmann::json vars;
        bool account_events;
    };
    const std::string pg = (home_.root() / "pg" / "a1" / "pg_service.conf").string();
    // A null means the variable is unset in the adapter. An isolated start still gets the account
    // folder but neither the tool timeout nor the service file, and it reports no account.
    const std::vector<Case> cases{
        {"session",
         false,
         {{"CLAUDE_CONFIG_DIR", "/contas/b"},
          {"ANTHROPIC_API_KEY", nullptr},
          {"CLAUDECODE", nullptr},
          {"MCP_TOOL_TIMEOUT", "600000"},
          {"PGSERVICEFILE", pg}},
         true},
        {"isolated",
         true,
         {{"CLAUDE_CONFIG_DIR", "/contas/b"},
          {"ANTHROPIC_API_KEY", nullptr},
          {"CLAUDECODE", nullptr},
          {"MCP_TOOL_TIMEOUT", nullptr},
          {"PGSERVICEFILE", nullptr}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = agent();
        // The pool's last entry is the one opened, so B's folder is expected in the environment,
        // in the account event and in the diagnostic.
        config.account_pool = {{"/contas/a", "A"}, {"/contas/b", "B"}};
        configure({config});
        ASSERT_EQ(agent_start_session(coordinator(), "a1", c.isolated), std::nullopt);
        auto env = events_.wait_kind("env");
        EXPECT_EQ(env.payload["vars"], c.vars);
        EXPECT_EQ(fs::path(env.payload["cwd"].get<std::string>()), scripts_);
        const auto all = events_.all();
        const auto account = std::ranges::find_if(all, [](const AgentEvent& e) { return e.kind == "account"; });
        EXPECT_EQ(account != all.end(), c.account_events);
        if (c.account_events) {
            EXPECT_EQ(account->payload["account"], "/contas/b");
            EXPECT_TRUE(std::ranges::any_of(all, [](const AgentEvent& e) {
                return e.kind == "diagnostic" &&
                       e.payload["text"] == "Rodízio de contas: sessão aberta na conta B (uso 40%).";
            }));
        }
        TearDown();
        coordinator_.reset();
        events_.clear();
    }
}

TEST_F(SessionTest, OpeningRefusesWhatCannotStartAndLeavesNoProcess) {
    auto missing_cwd = agent("a2");
    missing_cwd.cwd = (home_.root() / "não-existe").string();
    auto locked_account = agent("a3");
    locked_account.account = "/proibida";
    // "cap" is in the configuration and still gets the same refusal as an unknown id, because its
    // tool does not run as a coordinated session.
    configure({agent("cap", "Claude"), missing_cwd, locked_account, agent("a1")});
    struct Case {
        const char* id;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"cap", "Instância coordenada não configurada."},
        {"ninguém", "Instância coordenada não configurada."},
        {"a2", "Pasta da instância não existe."},
        {"a3", "Não foi possível criar a pasta da conta: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(agent_start_session(coordinator(), c.id, false), c.expected);
    }
    // The changed PATH affects later starts, so this comes after the table. a1 is otherwise valid,
    // which leaves the missing node program as the only reason to refuse.
    home_.set("PATH", (home_.root() / "sem-node").string());
    EXPECT_EQ(agent_start_session(coordinator(), "a1", false),
              "Não foi possível abrir o adaptador Node: o programa node não foi encontrado no PATH. Instale o Node.js "
              "e tente de novo.");
    EXPECT_TRUE(lock()->sessions.empty());
    // Not even a "starting" event may be sent for a refused opening.
    EXPECT_EQ(events_.size(), 0u);
}

TEST_F(SessionTest, AnOpenSessionIsKeptAndAFailedOneIsReplaced) {
    start();
    EXPECT_EQ(agent_start_session(coordinator(), "a1", false), "Sessão coordenada já está aberta.");
    const pid_t old = adapter_pid();
    {
        auto held = lock();
        // The state is forced to error while the adapter is still alive, so the next start has a
        // running process to end before it opens a new one.
        agent_state_set(held, "a1", AgentState::error);
    }
    ASSERT_EQ(agent_start_session(coordinator(), "a1", false), std::nullopt);
    EXPECT_TRUE(process_ends(old));
    events_.wait_received("init", 1);
}

TEST_F(SessionTest, ChatStopCancelsTheChatsTurnsAndDropsItsQueuedTasks) {
    start();
    send_task(adapter_task(nlohmann::json::array()));
    {
        auto held = lock();
        CoordinatedSession& session = *session_lookup(held.state(), "a1");
        // send_task leaves the chat empty, so the running turn is tied to c1 here.
        session.current_task->chat_id = "c1";
        session.queue.push_back(queued("q1", "c1"));
        session.queue.push_back(queued("q2", "c2"));
        const auto stopped = chat_stop_all(held, "c1");
        EXPECT_EQ(stopped.agents, std::vector<std::string>{"a1"});
        // The running turn t1 is listed; q1, which was only waiting, is dropped from the queue
        // without being listed.
        EXPECT_EQ(stopped.tasks, std::vector<std::string>{"t1"});
        ASSERT_EQ(session.queue.size(), 1u);
        EXPECT_EQ(session.queue.front().id, "q2");
        const auto nobody = chat_stop_all(held, "c9");
        EXPECT_TRUE(nobody.agents.empty() && nobody.tasks.empty());
    }
    auto reply = events_.wait_kind("chat_reply");
    EXPECT_EQ(reply.payload["chatId"], "c1");
    EXPECT_EQ(reply.payload["cancelled"], true);
}

// Opening, interrupting and stopping each start a thread; one that cannot
// start is a refusal (or, for a stop, an inline kill), and the Coordinator goes on.
TEST_F(SessionTest, AThreadThatCannotStartIsARefusal) {
    start();
    lock()->agents.push_back(agent("a2"));
    const pid_t adapter = adapter_pid();
    send_task(adapter_task(nlohmann::json::array()));
    const auto refusal = ::testing::Optional(::testing::StartsWith("O sistema não deixou o Kestrova iniciar"));
    {
        // Thread starts fail for as long as this object lives. The scope ends before the last
        // opening, which must succeed.
        test_support::ThreadStartRefused refused;
        {
            auto held = lock();
            EXPECT_THAT(cancel_current_turn(held, "a1"), refusal);
            // The mark must not stay set after a refused cancel, or the turn would look cancelled
            // though no interrupt was sent.
            EXPECT_FALSE(session_lookup(held.state(), "a1")->turn_cancelled);
        }
        // The count already includes the adapter of a1, so an equal count afterwards means that
        // the refused opening left no extra process.
        const auto before = platform::process_descendants(::getpid()).size();
        EXPECT_THAT(agent_start_session(coordinator(), "a2", false), refusal);
        EXPECT_EQ(session_lookup(lock().state(), "a2"), nullptr);
        EXPECT_EQ(platform::process_descendants(::getpid()).size(), before);
        auto held = lock();
        stop_instance(held, "a1");
    }
    EXPECT_TRUE(process_ends(adapter));
    // The same opening now works, so the refusal left nothing behind that blocks a2.
    EXPECT_EQ(agent_start_session(coordinator(), "a2", false), std::nullopt);
    events_.wait_for([](const AgentEvent& e) { return e.instance_id == "a2" && reports_state(e, "idle"); });
}

}  // namespace
}  // namespace kestrova::orchestrator
