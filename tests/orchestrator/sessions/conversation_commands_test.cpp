// Answering an agent's approvals, compacting, clearing, listing and resuming
// its conversation: the lines that reach the Node test adapter, and the
// refusals, which change nothing.
#include "orchestrator/sessions/conversation_commands.hpp"

#include <algorithm>
#include <functional>

#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using nlohmann::json;
using records::AgentEvent;
using records::AgentState;
using records::PermissionAnswers;

// The texts resume refuses with, compared whole. They must stay defined above kCommands: objects
// in one source file are initialised in order of definition, and that table copies them into its
// own strings.
const std::string kOpenFirst = "Abra a sessão para retomar uma conversa.";
const std::string kBusy = "Aguarde o turno atual terminar (ou cancele-o) antes de retomar outra conversa.";
const std::string kBackground = "Há processos em segundo plano rodando nesta sessão: trocar de conversa os encerraria.";
const std::string kAwaitingFlow =
    "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de trocar de "
    "conversa.";

// Tests that need real traffic call start() and talk to a1 through the Node adapter. Tests of
// refusals or failed sends use bare_session() instead, where nothing can answer and the outcome
// depends only on the state they set.
class ConversationCommandsTest : public AdapterTest {
protected:
    // Opens a1 on the test adapter and waits until it is ready.
    void start() {
        // The instance is configured before its session is started. As with the other commands
        // here, an empty optional means success and a string is the refusal text.
        configure({agent()});
        ASSERT_EQ(agent_start_session(coordinator(), "a1", false), std::nullopt);
        // Waiting for idle matters to callers that take events_.size() next: the start-up state
        // event is then already behind their mark and cannot be mistaken for a result of the
        // command under test.
        events_.wait_for([](const AgentEvent& e) { return e.kind == "state" && e.payload["state"] == "idle"; });
    }

    // Has the adapter raise one approval per payload, as its tool would.
    void adapter_asks(const std::vector<json>& payloads) {
        // The approvals travel as a script: the text of an ordinary "send" message is JSON whose
        // "actions" each tell the test adapter to emit one event. The adapter plays them back, so
        // approvals arrive by the same route as real adapter output.
        json actions = json::array();
        for (const auto& payload : payloads)
            actions.push_back({{"emit", {{"type", "approval"}, {"payload", payload}}}});
        // The lock lasts until the helper returns, so a caller must not hold it already, and
        // should wait for the resulting events only afterwards.
        auto held = lock();
        const auto text = json{{"actions", actions}}.dump();
        ASSERT_EQ(adapter_send_message(session_lookup(held.state(), "a1")->commands, "send", text, {}), std::nullopt);
    }

    // A session record without an adapter: its command channel is closed.
    CoordinatedSession& bare_session(CoordinatorLock& held, const std::string& id = "b1") {
        // Indexing creates the record when the id is new and reuses it otherwise, so a caller
        // wanting default fields must erase the old one first. `commands` is left untouched; on a
        // new record a send therefore fails with kAdapterGone.
        CoordinatedSession& session = held->sessions[id];
        session.ready = true;
        session.state = AgentState::idle;
        return session;
    }

    // Returns the nth line of this type the adapter received, counting from 0. The line is parsed
    // back to JSON, so comparisons cover the exact set of keys and values but not the order in
    // which keys were written.
    json received_line(const std::string& type, std::size_t nth = 0) {
        return json::parse(events_.wait_received(type, nth)["line"].get<std::string>());
    }
};

// One answer and what it must cause. The cases run in sequence on one session, so each state_after
// depends on the approvals still pending after the cases before it.
struct AnswerCase {
    const char* request;
    bool allow;
    // Absent and empty differ: without a value the line has no "answers" key, while an empty
    // PermissionAnswers is sent as an empty object.
    std::optional<PermissionAnswers> answers;
    json sent;  // the whole line the adapter gets
    AgentState state_after;
    const char* state_text;
};

TEST_F(ConversationCommandsTest, AnAnswerReachesTheAdapterAsPermissionWithTheRecordedInput) {
    start();
    adapter_asks({{{"requestId", "q1"}, {"input", {{"cmd", "ls"}}}},
                  {{"requestId", "q2"}, {"input", {1, 2}}},
                  {{"requestId", "q3"}}});
    // q3 is raised last, so once its event arrives q1 and q2 are pending too. Answering earlier
    // could meet a request that is not recorded yet and be refused as expired.
    events_.wait_for([](const AgentEvent& e) { return e.kind == "approval" && e.payload["requestId"] == "q3"; });

    // The state follows what is left: after q1, two requests are pending and it stays approval;
    // after q2, one is, so still approval; after q3 none is, and the turn goes back to working. q3
    // was raised without an input, which is sent as null rather than left out.
    const AnswerCase cases[] = {
        {"q1",
         true,
         std::nullopt,
         {{"type", "permission"}, {"requestId", "q1"}, {"allow", true}, {"input", {{"cmd", "ls"}}}},
         AgentState::approval,
         "approval"},
        {"q2",
         false,
         PermissionAnswers{},
         {{"type", "permission"},
          {"requestId", "q2"},
          {"allow", false},
          {"input", {1, 2}},
          {"answers", json::object()}},
         AgentState::approval,
         "approval"},
        {"q3",
         true,
         PermissionAnswers{{"Cor?", {"azul", "verde"}}},
         {{"type", "permission"},
          {"requestId", "q3"},
          {"allow", true},
          {"input", nullptr},
          {"answers", {{"Cor?", {"azul", "verde"}}}}},
         AgentState::working,
         "working"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const AnswerCase& c = cases[i];
        SCOPED_TRACE(c.request);
        // Marks where this case's events begin. Without it, the wait for q2 would be satisfied by
        // the "approval" state event that q1's answer had already produced.
        const std::size_t from = events_.size();
        {
            auto held = lock();
            ASSERT_EQ(permission_answer(held, "a1", c.request, c.allow, c.answers), std::nullopt);
            EXPECT_EQ(session_lookup(held.state(), "a1")->state, c.state_after);
        }
        // A state event is expected for every answer, even for q1 and q2, where the session was in
        // approval before and remains so.
        EXPECT_EQ(events_.wait_for([](const AgentEvent& e) { return e.kind == "state"; }, from).payload["state"],
                  c.state_text);
        EXPECT_EQ(received_line("permission", i), c.sent);
    }
}

TEST_F(ConversationCommandsTest, AnUnknownOrAnsweredRequestIsRefusedAndChangesNothing) {
    auto held = lock();
    CoordinatedSession& session = bare_session(held);
    session.state = AgentState::stopped;  // not checked: a pending request is answered whatever the state
    // Two pending requests, so the test can tell using up the one answered from clearing the whole
    // list.
    session.approvals = {{"q1", json{{"cmd", "ls"}}}, {"q2", json{}}};

    EXPECT_EQ(permission_answer(held, "nada", "q1", true, std::nullopt), "Sessão não encontrada");
    EXPECT_EQ(permission_answer(held, "b1", "q9", true, std::nullopt), "Pedido expirado");
    EXPECT_EQ(session.approvals.size(), 2u);

    // The channel is closed: the request is used up and the state stays.
    EXPECT_EQ(permission_answer(held, "b1", "q1", true, std::nullopt), std::string(kAdapterGone));
    // The second answer to q1 finds nothing, which shows that the failed send above did not put
    // the request back.
    EXPECT_EQ(permission_answer(held, "b1", "q1", true, std::nullopt), "Pedido expirado");
    EXPECT_EQ(session.approvals.count("q2"), 1u);
    EXPECT_EQ(session.state, AgentState::stopped);
    EXPECT_EQ(events_.size(), 0u);
}

TEST_F(ConversationCommandsTest, AConversationIdIsOneTo200Bytes) {
    // Both edges of the range are covered: 0 and 201 bytes are refused, 1 and 200 accepted.
    // Spaces, quotes and non-ASCII letters are no reason to refuse; the length is in bytes, so an
    // accented letter in UTF-8 counts as more than one.
    const struct {
        std::string id;
        bool accepted;
    } cases[] = {
        {"", false},
        {std::string(201, 'c'), false},
        {std::string(200, 'c'), true},
        {"c", true},
        {"conversa com espaços \"e aspas\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.size());
        EXPECT_EQ(resume_id_refusal(c.id),
                  c.accepted ? std::nullopt : std::optional<std::string>("Conversa inválida."));
    }
}

TEST_F(ConversationCommandsTest, ResumeReachesTheAdapterUnchangedAndForgetsTheDeliveredDiffs) {
    start();
    // The quotes and the trailing newline are deliberate. Commands travel as lines, so a raw
    // newline would split this one in two; it has to be escaped inside the JSON and come back
    // intact.
    const std::string conversation = "conversa 9 \"antiga\"\n";
    const std::size_t from = events_.size();
    {
        auto held = lock();
        CoordinatedSession& session = *session_lookup(held.state(), "a1");
        // Seeded so that forgetting can be observed; on a new session the checks below would have
        // nothing to prove.
        session.delivered_diffs = {{"r1", "diff"}};
        session.last_root = "r1";
        ASSERT_EQ(conversation_resume(held, "a1", conversation), std::nullopt);
        EXPECT_TRUE(session.delivered_diffs.empty());
        EXPECT_FALSE(session.last_root);
        // Resuming does not start a turn: the session remains idle, unlike compacting, which marks
        // an automatic turn.
        EXPECT_EQ(session.state, AgentState::idle);
    }
    EXPECT_EQ(received_line("resume"), (json{{"sessionId", conversation}, {"type", "resume"}}));
    // Taken after the resume line has arrived, so the adapter has handled the command by now. Only
    // the harness's own "received" records may follow the mark.
    const auto all = events_.all();
    EXPECT_TRUE(std::none_of(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), [](const AgentEvent& e) {
        return e.kind != "received";
    })) << "resume emits nothing itself";
}

// One conversation command and its refusal texts, in the order its checks run.
struct ConversationCommand {
    const char* name;
    // The common signature that lets one table drive all three commands. Resume also needs a
    // conversation id, so its entry wraps the call with a fixed valid one.
    std::function<std::optional<std::string>(CoordinatorLock&, const std::string&)> run;
    std::string awaiting_flow;
    std::string not_open;
    std::string busy;
    std::optional<std::string> background;  // not checked when absent
};

// Compact has to stay first, because its own test reads the busy text from kCommands[0]. It has no
// background text, since compacting keeps the conversation's processes running while the other two
// commands would end them.
const ConversationCommand kCommands[] = {
    {"compact", conversation_compact,
     "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de compactar.",
     "Abra a sessão para compactar a conversa.", "Aguarde o turno atual terminar (ou cancele-o) antes de compactar.",
     std::nullopt},
    {"clear", conversation_clear,
     "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de começar outra "
     "conversa.",
     "Abra a sessão para começar uma conversa nova.",
     "Aguarde o turno atual terminar (ou cancele-o) antes de começar outra conversa.",
     "Há processos em segundo plano rodando nesta sessão: começar outra conversa os encerraria."},
    {"resume", [](CoordinatorLock& held, const std::string& id) { return conversation_resume(held, id, "conv-1"); },
     kAwaitingFlow, kOpenFirst, kBusy, kBackground},
};

// A way to spoil a healthy session b1, paired with the answer expected from each command.
// `refusal` is a function because the same situation gives a different text, or none, depending on
// the command.
struct Refusal {
    const char* label;
    std::function<void(CoordinatorState&)> arrange;
    // The refusal, by command; nothing where the command goes through.
    std::function<std::optional<std::string>(const ConversationCommand&)> refusal;
};

TEST_F(ConversationCommandsTest, EachCommandRefusesInTheOrderOfItsChecksAndChangesNothing) {
    const auto session = [](CoordinatorState& state) -> CoordinatedSession& { return state.sessions.at("b1"); };
    // A joint review round in which b1 develops.
    const auto developer = [](CoordinatorState& state) { state.groups["g1"].developer = "b1"; };
    const auto not_open = [](const ConversationCommand& c) { return std::optional(c.not_open); };
    const auto busy = [](const ConversationCommand& c) { return std::optional(c.busy); };
    // Cases that break two rules at once pin the order of the checks: awaiting a flow wins over a
    // closed session, and busy wins over background processes. Swapping two checks in a command
    // would change the text and fail here.
    const Refusal cases[] = {
        {"no session", [](CoordinatorState& state) { state.sessions.erase("b1"); }, not_open},
        {"not ready yet", [&](CoordinatorState& state) { session(state).ready = false; }, not_open},
        {"stopped", [&](CoordinatorState& state) { session(state).state = AgentState::stopped; }, not_open},
        {"failed", [&](CoordinatorState& state) { session(state).state = AgentState::error; }, not_open},
        {"running a task", [&](CoordinatorState& state) { session(state).current_task = FlowTask{}; }, busy},
        {"tasks queued", [&](CoordinatorState& state) { session(state).queue.emplace_back(); }, busy},
        {"automatic turn", [&](CoordinatorState& state) { session(state).auto_turn = true; }, busy},
        {"background process", [&](CoordinatorState& state) { session(state).background_tasks.insert("bg1"); },
         [](const ConversationCommand& c) { return c.background; }},
        {"busy in the background too",
         [&](CoordinatorState& state) {
             session(state).auto_turn = true;
             session(state).background_tasks.insert("bg1");
         },
         busy},
        {"another instance develops", [](CoordinatorState& state) { state.groups["g1"].developer = "outra"; },
         [](const ConversationCommand&) { return std::optional<std::string>(); }},
        {"awaiting a flow", developer, [](const ConversationCommand& c) { return std::optional(c.awaiting_flow); }},
        {"awaiting a flow, session closed",
         [&](CoordinatorState& state) {
             developer(state);
             state.sessions.erase("b1");
         },
         [](const ConversationCommand& c) { return std::optional(c.awaiting_flow); }},
    };
    for (const auto& command : kCommands) {
        for (const auto& c : cases) {
            const std::optional<std::string> refusal = c.refusal(command);
            // Compact with a background process leaves here, as it has no refusal; the compact
            // test below runs that situation through to success.
            if (!refusal) continue;
            SCOPED_TRACE(std::string(command.name) + ": " + c.label);
            auto held = lock();
            // All cases share one Coordinator, so whatever the previous one arranged is removed
            // first. A leftover group g1 would make every later case refuse as awaiting a flow.
            held->groups.clear();
            held->sessions.erase("b1");
            CoordinatedSession& fresh = bare_session(held);
            fresh.delivered_diffs = {{"r1", "diff"}};
            fresh.last_root = "r1";
            c.arrange(held.state());
            const AgentState before = fresh.state;
            const bool auto_turn = fresh.auto_turn;
            EXPECT_EQ(command.run(held, "b1"), refusal);
            // Cases that erase the session have no record to compare; for the others, the seeded
            // diffs, root, state and automatic turn must be as they were before the command.
            if (auto* kept = session_lookup(held.state(), "b1")) {
                EXPECT_EQ(kept->delivered_diffs.size(), 1u);
                EXPECT_EQ(kept->last_root, "r1");
                EXPECT_EQ(kept->state, before);
                EXPECT_EQ(kept->auto_turn, auto_turn);
            }
        }
    }
    EXPECT_EQ(events_.size(), 0u);
    EXPECT_TRUE(coordinator().lock()) << "a refusal leaves the Coordinator usable";
}

TEST_F(ConversationCommandsTest, CompactRunsAnAutomaticTurnUntilTheAdapterEndsIt) {
    plan({{"tasks", json::array()}});
    start();
    // Leaves the idle event of start() behind, so the later wait for idle can only be met by the
    // end of the compaction.
    const std::size_t from = events_.size();
    {
        auto held = lock();
        // Only background processes: compacting keeps them.
        session_lookup(held.state(), "a1")->background_tasks.insert("bg1");
        ASSERT_EQ(conversation_compact(held, "a1"), std::nullopt);
        EXPECT_TRUE(session_lookup(held.state(), "a1")->auto_turn);
        // The automatic turn is marked before the lock is released, without waiting for the
        // adapter, so a second compact is already refused as busy. That is why only one compact
        // line goes out.
        EXPECT_EQ(conversation_compact(held, "a1"), kCommands[0].busy);
    }
    EXPECT_EQ(received_line("compact"), (json{{"type", "compact"}}));
    const auto working = events_.wait_for([](const AgentEvent& e) { return e.kind == "state"; }, from);
    EXPECT_EQ(working.payload["state"], "working");
    EXPECT_EQ(events_.wait_kind("auto_turn").payload, (json{{"message", "Compactando a conversa…"}}));

    // The adapter reports the compaction and the end of its turn.
    {
        auto held = lock();
        // Two events in order: "compacted" carries the token counts that become the message,
        // 150000 being shown as 150.000, and "auto_result" ends the automatic turn and brings the
        // session back to idle.
        const auto text =
            json{{"actions",
                  {{{"emit",
                     {{"type", "compacted"},
                      {"payload", {{"trigger", "manual"}, {"preTokens", 150000}, {"postTokens", 12000}}}}}},
                   {{"emit", {{"type", "auto_result"}, {"payload", {{"text", ""}}}}}}}}}
                .dump();
        ASSERT_EQ(adapter_send_message(session_lookup(held.state(), "a1")->commands, "send", text, {}), std::nullopt);
    }
    EXPECT_EQ(events_.wait_kind("compacted").payload,
              (json{{"message", "Conversa compactada: 150.000 → 12.000 tokens de contexto."}}));
    events_.wait_kind("auto_result");
    events_.wait_for([](const AgentEvent& e) { return is_state(e, "a1", "idle"); }, from);
    // The temporary lock lives until the end of this statement, long enough for the read. The flag
    // is checked after the idle event, when the turn has been closed.
    EXPECT_FALSE(lock()->sessions.at("a1").auto_turn);
}

TEST_F(ConversationCommandsTest, ClearSendsResetAndForgetsTheDeliveredDiffsWithoutAnEvent) {
    start();
    const std::size_t from = events_.size();
    {
        auto held = lock();
        CoordinatedSession& session = *session_lookup(held.state(), "a1");
        session.delivered_diffs = {{"r1", "diff"}};
        session.last_root = "r1";
        ASSERT_EQ(conversation_clear(held, "a1"), std::nullopt);
        EXPECT_TRUE(session.delivered_diffs.empty());
        EXPECT_FALSE(session.last_root);
        EXPECT_EQ(session.state, AgentState::idle);
    }
    // The command is called clear, but the adapter knows it as "reset", and the line carries no
    // conversation id.
    EXPECT_EQ(received_line("reset"), (json{{"type", "reset"}}));
    const auto all = events_.all();
    EXPECT_TRUE(std::none_of(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
                             [](const AgentEvent& e) { return e.kind != "received"; }));
}

TEST_F(ConversationCommandsTest, ListingGathersTheAccountFoldersWithoutTheLockThenAsksTheAdapter) {
    records::AgentConfig config = agent();
    config.cwd = home_.root().string();
    config.account = "/contas/fixa";
    // Each source of accounts gets distinct folders, so the expected list below shows both that
    // every source is included and the order: pool, choices, then the fixed account.
    config.account_pool = {{"/contas/p1", "P1"}, {"/contas/p2", "P2"}};
    config.account_choices = {{"/contas/c1", "C1"}};
    configure({config});
    ASSERT_EQ(agent_start_session(coordinator(), "a1", false), std::nullopt);
    events_.wait_for([](const AgentEvent& e) { return is_state(e, "a1", "idle"); });

    // Listing takes the Coordinator itself rather than a held lock, unlike the other commands, so
    // it is called here with no lock held.
    ASSERT_EQ(conversations_list(coordinator(), "a1"), std::nullopt);
    EXPECT_EQ(received_line("list_sessions"), (json{{"type", "list_sessions"}}));
    // Guards the fake services' record of calls, which is read directly below.
    std::lock_guard calls(services_->calls_mutex_);
    ASSERT_EQ(services_->gathered_.size(), 1u);
    EXPECT_EQ(
        services_->gathered_[0],
        (FakeServices::Gathered{
            "claude", config.cwd, {"/contas/p1", "/contas/p2", "/contas/c1", "/contas/fixa", ""}, "/contas/fixa"}));
}

TEST_F(ConversationCommandsTest, ListingNeedsAnOpenSessionOfAConfiguredInstance) {
    const std::string refusal = "Abra a sessão para listar as conversas anteriores.";
    EXPECT_EQ(conversations_list(coordinator(), "a1"), refusal) << "no session";
    {
        // The inner scope drops the lock before the next listing, which needs the Coordinator
        // free.
        auto held = lock();
        bare_session(held, "a1");
    }
    EXPECT_EQ(conversations_list(coordinator(), "a1"), refusal) << "open, but no longer configured";
    configure({agent()});
    lock()->sessions.at("a1").ready = false;
    EXPECT_EQ(conversations_list(coordinator(), "a1"), refusal) << "not ready";
    lock()->sessions.at("a1").ready = true;
    // Every check passes now, so the folders are gathered and only the send fails, on the closed
    // channel.
    EXPECT_EQ(conversations_list(coordinator(), "a1"), std::string(kAdapterGone));
    std::lock_guard calls(services_->calls_mutex_);
    // Of the four calls only the last got past the checks. A count above 1 would mean that folders
    // were gathered before a refusal.
    EXPECT_EQ(services_->gathered_.size(), 1u) << "only the open session's folders are gathered";
}

TEST_F(ConversationCommandsTest, ResumeOnAClosedChannelFailsButTheOldDiffsStayForgotten) {
    auto held = lock();
    CoordinatedSession& session = bare_session(held);
    session.delivered_diffs = {{"r1", "diff"}};
    session.last_root = "r1";
    // The session passes every check, so this is a failed send and not a refusal: a refusal keeps
    // the delivered diffs and the last root, whereas here both are gone although the adapter never
    // got the line.
    EXPECT_EQ(conversation_resume(held, "b1", "conv-1"), std::string(kAdapterGone));
    EXPECT_TRUE(session.delivered_diffs.empty());
    EXPECT_FALSE(session.last_root);
}

}  // namespace
}  // namespace kestrova::orchestrator
