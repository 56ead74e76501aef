// Background work of an instance against the Node test adapter: the tool's
// own background commands (sent there, stopped), and workers, sessions of
// their own whose approvals, tool calls and end reach the page as events of
// the parent instance.
#include <algorithm>

#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/conversation_commands.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/sessions/worker_events.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "orchestrator/turns/turn_cancel.hpp"
#include "orchestrator/workers/background_tasks.hpp"
#include "orchestrator/workers/background_workers.hpp"
#include "records/agent_events.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using nlohmann::json;
using records::AgentEvent;
using records::AgentState;

const std::string kNotOpen = "Sessão coordenada não está aberta.";
// The id follows the shape worker_id_new gives: the parent's id, "~bg~", then eight lowercase hex
// digits.
const std::string kWorker = "a1~bg~0123abcd";
// The count behind this refusal is per parent and leaves finished workers out, as the fifth-worker
// test shows.
const std::string kTooMany = "Já há 4 tarefas em segundo plano neste terminal. Aguarde uma terminar ou pare-a no card.";

// One step of an adapter script. nlohmann reads a braced list of string-first pairs as an object,
// so emit("result", p) gives {"emit": {"type": "result", "payload": p}}.
json emit(const std::string& type, json payload) { return {{"emit", {{"type", type}, {"payload", payload}}}}; }
// A worker task whose turn runs until it is stopped, once it has reported one tool call.
const std::string kBusyTask =
    adapter_task({emit("tool_use", {{"name", "Bash"}, {"input", {{"command", "sleep 600"}}}})});

class BackgroundWorkTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        plan({{"echo", true}});
    }

    // The event count is taken before the start, so the wait matches an "idle" raised by this
    // start and not an older one. A failed ASSERT in here returns from the helper alone; the
    // calling test goes on.
    void open(const std::string& id = "a1") {
        const std::size_t from = events_.size();
        ASSERT_EQ(agent_start_session(coordinator(), id, false), std::nullopt);
        events_.wait_for([&](const AgentEvent& e) { return is_state(e, id, "idle"); }, from);
    }

    // A worker record of a1 planted without a session.
    void plant_worker(const std::string& id = kWorker, const std::string& parent = "a1") {
        // The fixed start value 77 shows up again as "started" in the bg_task event, which is how
        // a test can tell that the record's own value was used. Assigning through the map replaces
        // a record already held under the same id, so a finished worker planted again is
        // unfinished.
        lock()->workers[id] = WorkerRecord{parent, "Codex · gpt-5", {}, 77, false};
    }

    // Returns the refusal text, or nothing when the worker was started. The request's last field,
    // the effort, stays empty here; tests that need one call agent_worker directly.
    std::optional<std::string> worker(const std::string& text, const std::string& tool = "codex",
                                      const std::string& model = "", const std::string& parent = "a1") {
        return agent_worker(coordinator(), {parent, text, tool, model, ""});
    }

    // The kinds and payloads of the parent's events from `from` on, "received" left out.
    std::vector<std::pair<std::string, json>> parent_events(std::size_t from, const std::string& parent = "a1") {
        // `from` is a position among the events of all instances, not of this parent's, so it must
        // come from events_.size(). An event raised under the worker's own id is filtered out here
        // and would show up as a missing entry.
        std::vector<std::pair<std::string, json>> seen;
        const auto all = events_.all();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].instance_id == parent && all[i].kind != "received")
                seen.emplace_back(all[i].kind, all[i].payload);
        return seen;
    }

    // The match looks at the kind alone, so `from` must be noted before the request is made;
    // otherwise the id of an earlier worker comes back.
    std::string started_worker_id(std::size_t from) {
        return events_.wait_for([](const AgentEvent& e) { return e.kind == "worker_task"; }, from)
            .payload["taskId"]
            .get<std::string>();
    }
};

struct EndCase {
    const char* label;
    const char* kind;
    json payload;
    const char* status;
    // Goes into bg_task_done and may differ from `text`: it is cut when long and falls back to the
    // joined errors when there is no text.
    std::string summary;
    // Goes into worker_result whole, however long it is.
    std::string text;
    std::string errors;
};

// Each case plants an unfinished worker, gives it one tool call, ends it, and ends it again. The
// expected list is complete, so an extra event from the second end would fail the comparison.
TEST_F(BackgroundWorkTest, AWorkersEndGivesItsStatusSummaryAndResultOnTheParent) {
    const std::string long_text(700, 'x');
    // The status comes from the flags and the kind: cancelled is looked at before error, a
    // "closed" event counts as stopped, and errors without the error flag still count as
    // completed. Non-string errors are left out, so {"um", "dois", 3} becomes "um; dois". An empty
    // text that is present keeps `message` from being used, yet the summary still takes the
    // errors. For 700 characters the summary keeps 600 plus the marker line, while the text keeps
    // all 700.
    const EndCase cases[] = {
        {"result with text", "result", {{"text", "pronto"}}, "completed", "pronto", "pronto", ""},
        {"result with error", "result", {{"text", "falhou"}, {"error", true}}, "failed", "falhou", "falhou", ""},
        {"cancelled wins over error", "result", {{"cancelled", true}, {"error", true}}, "stopped", "", "", ""},
        {"error with a message", "error", {{"message", "caiu"}}, "failed", "caiu", "caiu", ""},
        {"errors only", "result", {{"errors", {"um", "dois", 3}}}, "completed", "um; dois", "", "um; dois"},
        {"an empty text does not fall back",
         "result",
         {{"text", ""}, {"message", "m"}, {"errors", {"e"}}},
         "completed",
         "e",
         "",
         "e"},
        {"adapter closed", "closed", json::object(), "stopped", "", "", ""},
        {"long text",
         "result",
         {{"text", long_text}},
         "completed",
         std::string(600, 'x') + "\n[conteúdo truncado]",
         long_text,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty event log lets parent_events(0) see this case alone, and a fresh record is
        // needed because the last case left its worker done.
        events_.clear();
        lock()->workers.clear();
        plant_worker();
        {
            auto held = lock();
            // A tool call without input leaves just the tool's name as a line; the end event
            // repeats that line as its tail.
            worker_event_forward(held, kWorker, "tool_use", {{"name", "Read"}});
            worker_event_forward(held, kWorker, c.kind, c.payload);
            worker_event_forward(held, kWorker, "result", {{"text", "de novo"}});
            // The ended worker keeps its record, marked done. That mark is what a later end is
            // measured against, and the record goes away when a new worker is started.
            EXPECT_TRUE(held->workers.at(kWorker).done);
        }
        EXPECT_EQ(
            parent_events(0),
            (std::vector<std::pair<std::string, json>>{
                {"bg_task_output", {{"taskId", kWorker}, {"tail", "Read"}}},
                {"bg_task_done", {{"taskId", kWorker}, {"status", c.status}, {"summary", c.summary}, {"tail", "Read"}}},
                {"worker_result",
                 {{"taskId", kWorker},
                  {"label", "Codex · gpt-5"},
                  {"status", c.status},
                  {"text", c.text},
                  {"errors", c.errors}}},
            }))
            << "a second end emits nothing";
    }
}

struct LineCase {
    const char* label;
    const char* kind;
    json payload;
    // The full new line as it should appear at the bottom of the tail, not the whole tail.
    std::optional<std::string> line;  // nothing: no line added
};

// The cases share one worker and build on each other, so their order matters: the repeated-tool
// cases depend on the tool before them, and the last accepted line has to be the seventh.
TEST_F(BackgroundWorkTest, AToolCallBecomesAnOutputLineOfAtMostSixLines) {
    const std::string long_detail(300, 'd');
    // The detail is the first line of the first usable string in the input: `command` goes before
    // `file_path`, so "ls -l\r\nsegunda" gives "ls -l", and a `pattern` of 3 is passed over for
    // `path`. A "tool" event naming the tool already on the last line adds nothing, while a
    // "tool_use" starts a new line each time. A 300-character detail is cut to 120 with no marker.
    const LineCase cases[] = {
        {"command comes first",
         "tool_use",
         {{"name", "Bash"}, {"input", {{"file_path", "/a"}, {"command", "ls -l\r\nsegunda"}}}},
         "Bash ls -l"},
        {"a file", "tool_use", {{"name", "Edit"}, {"input", {{"filePath", "/b"}, {"url", "u"}}}}, "Edit /b"},
        {"the same tool streamed again", "tool", {{"name", "Edit"}, {"input", {{"filePath", "/c"}}}}, std::nullopt},
        {"the same tool called again",
         "tool_use",
         {{"name", "Edit"}, {"input", {{"pattern", 3}, {"path", "/c"}}}},
         "Edit /c"},
        {"no name, no input", "tool_use", json::object(), "ferramenta"},
        {"a long detail is cut",
         "tool",
         {{"name", "Grep"}, {"input", {{"pattern", long_detail}}}},
         "Grep " + std::string(120, 'd')},
        {"a path", "tool_use", {{"name", "Glob"}, {"input", {{"path", "/p"}}}}, "Glob /p"},
        {"the seventh line drops the first",
         "tool_use",
         {{"name", "WebFetch"}, {"input", {{"url", "https://x"}}}},
         "WebFetch https://x"},
        {"other kinds are dropped", "text", {{"text", "olá"}}, std::nullopt},
    };
    plant_worker();
    std::deque<std::string> lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t from = events_.size();
        {
            auto held = lock();
            worker_event_forward(held, kWorker, c.kind, c.payload);
        }
        if (!c.line) {
            // A dropped event must leave no trace under any instance, so the whole log is measured
            // rather than the parent's part.
            EXPECT_EQ(events_.size(), from);
            continue;
        }
        // `lines` mirrors the worker's own buffer: append, then drop the oldest above
        // kWorkerLines. Each event carries the whole buffer joined by newlines, not just the new
        // line.
        lines.push_back(*c.line);
        if (lines.size() > kWorkerLines) lines.pop_front();
        std::string tail;
        for (const auto& line : lines) tail += (tail.empty() ? "" : "\n") + line;
        EXPECT_EQ(
            parent_events(from),
            (std::vector<std::pair<std::string, json>>{{"bg_task_output", {{"taskId", kWorker}, {"tail", tail}}}}));
    }
    // Seven of the nine cases add a line, so "Bash ls -l" has been pushed out and the second one
    // leads.
    EXPECT_EQ(lines.front(), "Edit /b");
}

TEST_F(BackgroundWorkTest, AWorkersApprovalsReachTheParentNamingTheWorker) {
    plant_worker();
    {
        auto held = lock();
        worker_event_forward(held, kWorker, "approval", {{"requestId", "r1"}, {"toolName", "Bash"}});
        // A null payload must still become an object, since the worker's id and label are added to
        // it.
        worker_event_forward(held, kWorker, "approval", nullptr);
        worker_event_forward(held, kWorker, "approval_resolved", {{"requestId", "r1"}});
        // No record exists under this id, so there is no parent to forward to and the event
        // vanishes; "r2" is absent from the expected list.
        worker_event_forward(held, "a1~bg~ffffffff", "approval", {{"requestId", "r2"}});
    }
    EXPECT_EQ(parent_events(0),
              (std::vector<std::pair<std::string, json>>{
                  {"approval",
                   {{"requestId", "r1"}, {"toolName", "Bash"}, {"worker", kWorker}, {"workerLabel", "Codex · gpt-5"}}},
                  {"approval", {{"worker", kWorker}, {"workerLabel", "Codex · gpt-5"}}},
                  {"approval_resolved", {{"requestId", "r1"}}},
              }));
}

// The session is first tried idle, then with a turn, then in its closed states, and last a session
// without an adapter is tried. Each refusal therefore comes from the one condition just changed.
TEST_F(BackgroundWorkTest, BackgroundAndTaskStopReachTheAdapterOrAreRefused) {
    configure({agent()});
    open();
    {
        auto held = lock();
        EXPECT_EQ(turn_to_background(held, "a1"), "Não há turno em andamento.") << "ready but idle";
        EXPECT_EQ(turn_to_background(held, "nada"), kNotOpen);
        EXPECT_EQ(background_task_stop(held, "nada", "t1"), kNotOpen);
        // A worker of another instance is not this instance's to stop.
        held->workers["b1~bg~00000000"] = WorkerRecord{"b1", "Codex", {}, 1, false};
        // The id is not matched to a worker of a1, so it is passed on to a1's adapter as if it
        // were one of the tool's own tasks. The call succeeds, and the other instance's record
        // stays unfinished.
        ASSERT_EQ(background_task_stop(held, "a1", "b1~bg~00000000"), std::nullopt);
        EXPECT_FALSE(held->workers.at("b1~bg~00000000").done);
        // Planting a task is enough to make the session count as having a turn in progress; no
        // prompt is sent.
        session_lookup(held.state(), "a1")->current_task = FlowTask{};
        ASSERT_EQ(turn_to_background(held, "a1"), std::nullopt);
    }
    EXPECT_EQ(json::parse(events_.wait_received("stop_task")["line"].get<std::string>()),
              (json{{"taskId", "b1~bg~00000000"}, {"type", "stop_task"}}));
    EXPECT_EQ(json::parse(events_.wait_received("background")["line"].get<std::string>()),
              (json{{"type", "background"}}));

    auto held = lock();
    // The planted turn and the adapter are still there, so it is the state alone that causes the
    // refusal, and it is checked ahead of the turn.
    for (auto state : {AgentState::stopped, AgentState::error}) {
        session_lookup(held.state(), "a1")->state = state;
        EXPECT_EQ(turn_to_background(held, "a1"), kNotOpen);
        EXPECT_EQ(background_task_stop(held, "a1", "t1"), kNotOpen);
    }
    held->sessions.at("a1").state = AgentState::idle;
    // This session is ready, working and has a task, but no child process. It passes the earlier
    // checks and fails at the write to the adapter.
    CoordinatedSession& bare = held->sessions["c1"];
    bare.ready = true;
    bare.state = AgentState::working;
    bare.current_task = FlowTask{};
    EXPECT_EQ(turn_to_background(held, "c1"), std::string(kAdapterGone));
    EXPECT_EQ(background_task_stop(held, "c1", "t1"), std::string(kAdapterGone));
}

// The lookup of an own worker comes before the check that the parent session is open. With a1
// stopped, an id such as "t1" would be refused with kNotOpen, while kWorker is still ended, even
// though it has no session of its own.
TEST_F(BackgroundWorkTest, StoppingAnOwnWorkerEndsItAsStoppedEvenWithTheSessionClosed) {
    plant_worker();
    {
        auto held = lock();
        held->sessions["a1"].state = AgentState::stopped;
        ASSERT_EQ(background_task_stop(held, "a1", kWorker), std::nullopt);
        EXPECT_TRUE(held->workers.at(kWorker).done);
    }
    EXPECT_EQ(events_.wait_kind("worker_result").payload["status"], "stopped");
}

TEST_F(BackgroundWorkTest, AChatWithoutTasksStopsNothing) {
    auto held = lock();
    // An unknown chat is no error: both lists are written as empty arrays, not as null or left
    // out.
    const ChatStopResult stopped = chat_stop_all(held, "chat-sem-tarefas");
    EXPECT_EQ(json::parse(records::chat_stop_result_write_json(stopped.agents, stopped.tasks)),
              (json{{"agents", json::array()}, {"tasks", json::array()}}));
}

// Several cases are wrong in more than one way, and the expected refusal shows which check runs
// first. "shell" is no valid tool, yet the text and model cases using it are refused for the text
// and the model. The instance lookup comes last: nothing is configured here, so the one valid
// request fails there.
TEST_F(BackgroundWorkTest, AWorkerRequestIsRefusedInTheOrderOfItsChecksAndLeavesNoRecord) {
    const struct {
        const char* label;
        std::string text;
        // Tool names are compared exactly, so "Claude" is refused where "claude" is a known tool.
        std::string tool;
        std::string model;
        std::string effort;
        std::string refusal;
    } cases[] = {
        {"blank text", " \n\t\n ", "codex", "", "", "Envie uma tarefa de até 64 KB."},
        {"text too long", std::string(64'001, 'a'), "shell", "", "", "Envie uma tarefa de até 64 KB."},
        {"a model with a control character", "t", "shell", "gpt\x01", "", "Identificador de modelo inválido."},
        {"an effort of another tool", "t", "cursor", "", "high",
         "Esforço de raciocínio inválido para esta ferramenta."},
        {"an unknown tool", "t", "shell", "", "",
         "Escolha Claude Code, Codex, OpenCode ou Cursor para a tarefa em segundo plano."},
        {"a tool in another case", "t", "Claude", "", "",
         "Escolha Claude Code, Codex, OpenCode ou Cursor para a tarefa em segundo plano."},
        {"64,000 bytes, but no such instance", std::string(64'000, 'a'), "codex", "", "", "Instância não encontrada."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(agent_worker(coordinator(), {"a1", c.text, c.tool, c.model, c.effort}), c.refusal);
    }
    // A refused request must not use up one of the parent's four places, nor show a card on the
    // page.
    EXPECT_TRUE(lock()->workers.empty());
    EXPECT_EQ(events_.size(), 0u);
}

TEST_F(BackgroundWorkTest, AWorkerOfAnIsolatedInstanceWorksInItsIsolatedFolder) {
    records::AgentConfig parent = agent();
    parent.worktree = true;
    parent.cwd = (home_.root() / "isolada" / "web").string();
    // With worktree set, cwd already points to the isolated folder, so the worker must take it
    // over unchanged to see the parent's files.
    const records::AgentConfig config = worker_config(parent, worker_id_new("a1"), {"a1", "t", "codex", "", ""});
    EXPECT_EQ(config.cwd, parent.cwd);
}

TEST_F(BackgroundWorkTest, AFifthWorkerIsRefusedAndEveryFinishedWorkerIsClearedByTheNext) {
    configure({agent(), agent("b1")});
    // Four unfinished workers fill a1's limit. The fifth record belongs to b1 and does not count
    // towards it.
    for (const char* id : {"a1~bg~00000001", "a1~bg~00000002", "a1~bg~00000003", "a1~bg~00000004"}) plant_worker(id);
    plant_worker("b1~bg~00000005", "b1");
    EXPECT_EQ(worker("quinta"), kTooMany);
    {
        auto held = lock();
        held->workers.at("a1~bg~00000002").done = true;
        held->workers.at("b1~bg~00000005").done = true;
        // The finished worker gets a session too, so the checks below can show that clearing
        // removes the session along with the record.
        held->sessions["a1~bg~00000002"].state = AgentState::stopped;
    }
    const std::size_t from = events_.size();
    // Clearing covers finished workers of every parent, so b1's goes as well, though the request
    // came from a1. For a1 the count is four, minus the finished one, plus the new one: four
    // again.
    ASSERT_EQ(worker("quinta"), std::nullopt);
    const std::string id = started_worker_id(from);
    {
        // The services' call log has its own mutex. The block releases it before the coordinator's
        // lock is taken below. The expected value is one call naming both ids, not one call for
        // each.
        std::lock_guard calls(services_->calls_mutex_);
        EXPECT_EQ(services_->pruned_, (std::vector<std::vector<std::string>>{{"a1~bg~00000002", "b1~bg~00000005"}}));
    }
    auto held = lock();
    EXPECT_FALSE(held->workers.contains("a1~bg~00000002"));
    EXPECT_FALSE(held->sessions.contains("a1~bg~00000002"));
    EXPECT_FALSE(held->workers.contains("b1~bg~00000005"));
    EXPECT_TRUE(held->workers.contains(id));
    EXPECT_EQ(std::ranges::count_if(held->workers, [](const auto& w) { return w.second.parent == "a1"; }), 4);
}

TEST_F(BackgroundWorkTest, AWorkerIsTheParentsConfigurationOnTheChosenToolReadingEveryCardItself) {
    records::AgentConfig parent = agent();
    parent.model = "sonnet";
    parent.instructions = "Seja breve.";
    // Memory, folder and database each carry a sub-agent here, so that its removal can be seen on
    // every kind of card.
    parent.memory = records::MemoryLink{"ws", "proj", records::Access::read, records::SubAgent{"codex", "m", ""}};
    parent.folders = {{"f1", "/a", "", records::SubAgent{"claude", "", ""}}};
    records::DatabaseLink database;
    database.id = "d1";
    database.sub_agent = records::SubAgent{"codex", "", ""};
    parent.databases = {database};

    const std::string id = worker_id_new("a1");
    ASSERT_EQ(id.size(), std::string("a1~bg~").size() + 8);
    EXPECT_TRUE(id.starts_with("a1~bg~"));
    // The first six characters are "a1~bg~"; the other eight must be lowercase hex digits, and two
    // ids made in a row must differ.
    EXPECT_TRUE(std::ranges::all_of(id.substr(6), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
    EXPECT_NE(worker_id_new("a1"), id);

    // Tool, model and effort come from the request, so the parent's "sonnet" does not leak into a
    // Codex worker. The instructions and the links stay the parent's, minus their sub-agents.
    const records::AgentConfig config = worker_config(parent, id, {"a1", "t", "codex", "gpt-5", "high"});
    EXPECT_EQ(config.id, id);
    EXPECT_EQ(config.name, "Ana · segundo plano");
    EXPECT_EQ(config.tool, "codex");
    EXPECT_EQ(config.model, "gpt-5");
    EXPECT_EQ(config.effort, "high");
    EXPECT_EQ(config.fresh_per_task, true);
    EXPECT_EQ(config.instructions, "Seja breve.");
    EXPECT_FALSE(config.memory->sub_agent);
    EXPECT_FALSE(config.folders[0].sub_agent);
    EXPECT_FALSE(config.databases[0].sub_agent);

    // The label is the tool's display name, with " · " and the model added when a model is given.
    EXPECT_EQ(worker_label("codex", "gpt-5"), "Codex · gpt-5");
    EXPECT_EQ(worker_label("codex", ""), "Codex");
    EXPECT_EQ(worker_label("claude", ""), "Claude Code");
    EXPECT_EQ(worker_label("opencode", "x"), "OpenCode · x");
    EXPECT_EQ(worker_label("cursor", ""), "Cursor");
}

TEST_F(BackgroundWorkTest, AWorkerRunsItsTaskAndItsToolCallsAndAnswerComeBackOnTheParent) {
    configure({agent()});
    open();
    const std::string text = adapter_task({emit("tool_use", {{"name", "Bash"}, {"input", {{"command", "ls"}}}}),
                                           emit("result", {{"error", false},
                                                           {"text", "Achei 3 arquivos."},
                                                           {"errors", json::array()},
                                                           {"limits", {{"windows", json::array()}}}})});
    const std::size_t from = events_.size();
    ASSERT_EQ(worker(text, "codex", "gpt-5"), std::nullopt);
    const std::string id = started_worker_id(from);
    // worker_result is the last event a worker's end raises on the parent, so waiting for it makes
    // the list of five below complete.
    events_.wait_for([](const AgentEvent& e) { return e.kind == "worker_result"; }, from);

    const auto seen = parent_events(from);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, "bg_task");
    EXPECT_EQ(seen[0].second["taskId"], id);
    EXPECT_EQ(seen[0].second["command"], "Codex · gpt-5");
    EXPECT_EQ(seen[0].second["output"], "");
    EXPECT_EQ(seen[0].second["backgrounded"], true);
    // The start time is not known in advance, so it is compared with the record. The temporary
    // lock is released at the end of the statement.
    EXPECT_EQ(seen[0].second["started"], lock()->workers.at(id).started);
    EXPECT_EQ(seen[1], (std::pair<std::string, json>{"worker_task",
                                                     {{"taskId", id}, {"label", "Codex · gpt-5"}, {"text", text}}}));
    EXPECT_EQ(seen[2], (std::pair<std::string, json>{"bg_task_output", {{"taskId", id}, {"tail", "Bash ls"}}}));
    EXPECT_EQ(seen[3].second["status"], "completed");
    EXPECT_EQ(seen[3].second["summary"], "Achei 3 arquivos.");
    EXPECT_EQ(seen[4].second["text"], "Achei 3 arquivos.");
    // This goes over every event in the log, "received" ones included: none may carry the worker's
    // id as its instance.
    for (const auto& event : events_.all()) EXPECT_NE(event.instance_id, id) << event.kind;

    auto held = lock();
    // The worker's session outlives its adapter: it stays in the map as stopped, with no child
    // process.
    EXPECT_EQ(held->sessions.at(id).state, AgentState::stopped);
    EXPECT_FALSE(held->sessions.at(id).child) << "its adapter is closed";
    EXPECT_EQ(held->sessions.at("a1").state, AgentState::idle);
    EXPECT_TRUE(held->limits.empty()) << "a worker is no configured agent: its readings are not the tool's";
}

TEST_F(BackgroundWorkTest, ATaskDescriptionIsItsFirstLineCut) {
    configure({agent()});
    // The description ends at the first line break and is then cut: 500 characters become 160 plus
    // the marker line. The worker_task event keeps the text whole, second line included.
    const std::string text = std::string(500, 'p') + "\r\nsegunda linha";
    ASSERT_EQ(worker(text), std::nullopt);
    EXPECT_EQ(events_.wait_kind("bg_task").payload["description"], std::string(160, 'p') + "\n[conteúdo truncado]");
    EXPECT_EQ(events_.wait_kind("worker_task").payload["text"], text);
}

TEST_F(BackgroundWorkTest, AWorkersApprovalIsAnsweredOnTheWorkersSession) {
    configure({agent()});
    open();
    // The script asks for permission before its result, so a "completed" end shows that the answer
    // reached the worker's adapter.
    const std::string text =
        adapter_task({{{"ask", {{"requestId", "w-1"}, {"toolName", "Bash"}, {"input", {{"command", "rm x"}}}}}},
                      emit("result", {{"error", false}, {"text", "feito"}})});
    const std::size_t from = events_.size();
    ASSERT_EQ(worker(text), std::nullopt);
    const std::string id = started_worker_id(from);
    const auto approval = events_.wait_kind("approval");
    EXPECT_EQ(approval.payload["worker"], id);
    EXPECT_EQ(approval.payload["workerLabel"], "Codex");
    {
        auto held = lock();
        EXPECT_EQ(held->sessions.at(id).state, AgentState::approval);
        EXPECT_EQ(held->sessions.at("a1").state, AgentState::idle);
        // The answer names the parent a1, since the page knows the request under that instance;
        // the request id "w-1" is what leads to the worker's session.
        ASSERT_EQ(permission_answer(held, "a1", "w-1", true, std::nullopt), std::nullopt);
        EXPECT_EQ(held->sessions.at("a1").state, AgentState::idle) << "the instance's own session is not touched";
        EXPECT_EQ(permission_answer(held, "a1", "w-1", true, std::nullopt), "Pedido expirado") << "answered once";
    }
    EXPECT_EQ(events_.wait_kind("worker_result").payload["status"], "completed");
}

TEST_F(BackgroundWorkTest, ATaskThatCannotBeQueuedEndsTheWorkerAsFailed) {
    plant_worker();
    std::optional<std::string> refusal;
    {
        auto held = lock();
        // The planted worker has no session to take the task, so queuing is refused. The worker is
        // still announced with bg_task and worker_task first, so the failure that follows has a
        // card to land on.
        refusal = worker_task_queue(held, kWorker, "tarefa");
    }
    ASSERT_TRUE(refusal);
    const auto seen = parent_events(0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, "bg_task");
    // The value comes from the planted record, not from the time of the queuing.
    EXPECT_EQ(seen[0].second["started"], 77);
    EXPECT_EQ(seen[1].first, "worker_task");
    EXPECT_EQ(seen[2],
              (std::pair<std::string, json>{
                  "bg_task_done", {{"taskId", kWorker}, {"status", "failed"}, {"summary", *refusal}, {"tail", ""}}}));
    EXPECT_EQ(seen[3].first, "worker_result");
    EXPECT_EQ(seen[3].second["status"], "failed");
    // The same refusal text goes to the caller, the summary and the result.
    EXPECT_EQ(seen[3].second["text"], *refusal);
}

TEST_F(BackgroundWorkTest, StoppingTheInstanceStopsItsWorkersFirstAndLeavesNoAdapter) {
    configure({agent()});
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        const std::size_t from = events_.size();
        ASSERT_EQ(worker(kBusyTask), std::nullopt);
        ids.push_back(started_worker_id(from));
        // Waiting for the first output line makes sure the worker's turn is really running when
        // the stop comes; its task has no result step that would end it earlier.
        events_.wait_for([](const AgentEvent& e) { return e.kind == "bg_task_output"; }, from);
    }
    std::vector<pid_t> pids;
    const std::size_t from = events_.size();
    {
        auto held = lock();
        // The pids are copied before the stop, because a closed worker's session no longer has a
        // child to ask.
        for (const auto& id : ids) pids.push_back(held->sessions.at(id).child->pid());
        stop_instance(held, "a1");
        for (const auto& id : ids) EXPECT_EQ(held->sessions.at(id).state, AgentState::stopped);
    }
    std::vector<std::string> kinds;
    // Each event is flattened to its kind plus its status or state, so one comparison covers both
    // order and outcome.
    for (const auto& [kind, payload] : parent_events(from))
        kinds.push_back(kind + (payload.contains("status") ? " " + payload["status"].get<std::string>() : "") +
                        (payload.contains("state") ? " " + payload["state"].get<std::string>() : ""));
    // Both end events of one worker come before those of the next, and the instance's own
    // "stopped" state comes last. A page following the events thus sees no worker outlive its
    // instance.
    EXPECT_EQ(kinds, (std::vector<std::string>{"bg_task_done stopped", "worker_result stopped", "bg_task_done stopped",
                                               "worker_result stopped", "state stopped"}));
    for (pid_t pid : pids) EXPECT_TRUE(process_ends(pid));
}

TEST_F(BackgroundWorkTest, TheProgramsEndLeavesNoWorkerRunning) {
    configure({agent()});
    const std::size_t from = events_.size();
    ASSERT_EQ(worker(kBusyTask), std::nullopt);
    const std::string id = started_worker_id(from);
    events_.wait_for([](const AgentEvent& e) { return e.kind == "bg_task_output"; }, from);
    pid_t pid = 0;
    {
        // The block gives the lock back before coordinator_shutdown is called; the pid is read now
        // because the process has to be checked after the shutdown.
        auto held = lock();
        pid = held->sessions.at(id).child->pid();
    }
    coordinator_shutdown(coordinator());
    EXPECT_TRUE(process_ends(pid));
    // After the shutdown a new request is refused, so no worker can start behind it.
    EXPECT_EQ(worker(kBusyTask), "O Kestrova está sendo encerrado; a sessão não foi aberta.");
}

}  // namespace
}  // namespace kestrova::orchestrator
