// Answering an agent's approvals and resuming an earlier conversation: the
// lines that reach the Node test adapter, and the refusals, which change nothing.
#include "orchestrator/conversation_commands.hpp"

#include <algorithm>
#include <functional>

#include "orchestrator/adapter_commands.hpp"
#include "orchestrator/coordinator_lookups.hpp"
#include "orchestrator/session_start.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using nlohmann::json;
using records::AgentEvent;
using records::AgentState;
using records::PermissionAnswers;

// Checks what answering an approval and resuming a conversation send, change and refuse.
// Successful sends go through a1, a session started on the test adapter, and the tests read back
// the lines it reports as received. Most refusals use b1, a record written straight into the
// Coordinator with no adapter behind it, so a call that passes its checks ends in kAdapterGone.
// Calls run under the Coordinator's lock, and the tests on a1 end that scope before they wait for
// events. The texts below are compared word for word.
const std::string kOpenFirst = "Abra a sessão para retomar uma conversa.";
const std::string kBusy = "Aguarde o turno atual terminar (ou cancele-o) antes de retomar outra conversa.";
const std::string kBackground = "Há processos em segundo plano rodando nesta sessão: trocar de conversa os encerraria.";
const std::string kAwaitingFlow =
    "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de trocar de "
    "conversa.";

class ConversationCommandsTest : public AdapterTest {
protected:
    // Opens a1 on the test adapter and waits until it is ready.
    void start() {
        configure({agent()});
        ASSERT_EQ(agent_start_session(coordinator(), "a1", false), std::nullopt);
        // Once idle has been seen, a test that notes events_.size() starts counting after the
        // startup events.
        events_.wait_for([](const AgentEvent& e) { return e.kind == "state" && e.payload["state"] == "idle"; });
    }

    // Has the adapter raise one approval per payload, as its tool would.
    void adapter_asks(const std::vector<json>& payloads) {
        // Starts as an array so that an empty payload list would still be written as [] and not as
        // null.
        json actions = json::array();
        for (const auto& payload : payloads)
            actions.push_back({{"emit", {{"type", "approval"}, {"payload", payload}}}});
        auto held = lock();
        // The script travels as the text of an ordinary message. One payload gives
        // {"actions":[{"emit":{"payload":{...},"type":"approval"}}]}.
        const auto text = json{{"actions", actions}}.dump();
        // Needs a1 to exist, so start() comes first. No value returned means the line was sent.
        ASSERT_EQ(adapter_send_message(session_lookup(held.state(), "a1")->commands, "send", text, {}), std::nullopt);
    }

    // A session record without an adapter: its command channel is closed.
    CoordinatedSession& bare_session(CoordinatorLock& held, const std::string& id = "b1") {
        // Creates the record if the id is new. An existing record keeps its other fields, so a
        // test that wants a fresh one erases it first.
        CoordinatedSession& session = held->sessions[id];
        // Ready and idle with nothing queued passes the checks of a resume, so a refusal case has
        // to spoil only what it is about.
        session.ready = true;
        session.state = AgentState::idle;
        return session;
    }

    // Waits for the nth line of this type, counted from 0, that the adapter reports back. Parsing
    // it makes the comparison independent of key order and spacing.
    json received_line(const std::string& type, std::size_t nth = 0) {
        return json::parse(events_.wait_received(type, nth)["line"].get<std::string>());
    }
};

struct AnswerCase {
    const char* request;
    bool allow;
    // Without a value the line has no "answers" key at all; an empty map still sends the key, as
    // {}.
    std::optional<PermissionAnswers> answers;
    json sent;  // the whole line the adapter gets
    // The state in the session record right after the call; state_text is how the emitted event
    // spells the same state.
    AgentState state_after;
    const char* state_text;
};

// The cases build on each other and must run in this order. After q1 two requests are pending and
// after q2 one, so the state stays approval, even though q2 was denied. Answering q3 leaves none
// and the session goes back to working. The input sent is the one recorded with the request, since
// the caller passes only the id; q3 was raised without an input and gets null.
TEST_F(ConversationCommandsTest, AnAnswerReachesTheAdapterAsPermissionWithTheRecordedInput) {
    start();
    adapter_asks({{{"requestId", "q1"}, {"input", {{"cmd", "ls"}}}},
                  {{"requestId", "q2"}, {"input", {1, 2}}},
                  {{"requestId", "q3"}}});
    // The payloads are raised in list order, so once q3 is seen, q1 and q2 are pending too.
    events_.wait_for([](const AgentEvent& e) { return e.kind == "approval" && e.payload["requestId"] == "q3"; });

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
        // Taken before the answer so that the wait below skips the state events of startup and of
        // earlier cases.
        const std::size_t from = events_.size();
        {
            auto held = lock();
            ASSERT_EQ(permission_answer(held, "a1", c.request, c.allow, c.answers), std::nullopt);
            EXPECT_EQ(session_lookup(held.state(), "a1")->state, c.state_after);
        }
        // An event is expected for each answer, also when the state remains approval.
        EXPECT_EQ(events_.wait_for([](const AgentEvent& e) { return e.kind == "state"; }, from).payload["state"],
                  c.state_text);
        // Each case sends one permission line, so the case index is also the line's index.
        EXPECT_EQ(received_line("permission", i), c.sent);
    }
}

TEST_F(ConversationCommandsTest, AnUnknownOrAnsweredRequestIsRefusedAndChangesNothing) {
    auto held = lock();
    CoordinatedSession& session = bare_session(held);
    session.state = AgentState::stopped;  // not checked: a pending request is answered whatever the state
    // The null input of q2 still makes it a pending request: it is the key that counts.
    session.approvals = {{"q1", json{{"cmd", "ls"}}}, {"q2", json{}}};

    EXPECT_EQ(permission_answer(held, "nada", "q1", true, std::nullopt), "Sessão não encontrada");
    EXPECT_EQ(permission_answer(held, "b1", "q9", true, std::nullopt), "Pedido expirado");
    EXPECT_EQ(session.approvals.size(), 2u);

    // The channel is closed: the request is used up and the state stays.
    EXPECT_EQ(permission_answer(held, "b1", "q1", true, std::nullopt), std::string(kAdapterGone));
    // A request already used up gets the same refusal as q9, which never existed.
    EXPECT_EQ(permission_answer(held, "b1", "q1", true, std::nullopt), "Pedido expirado");
    EXPECT_EQ(session.approvals.count("q2"), 1u);
    EXPECT_EQ(session.state, AgentState::stopped);
    EXPECT_EQ(events_.size(), 0u);
}

// Tries both sides of each limit: 0 and 201 bytes are refused, 1 and 200 pass. Spaces, quotes and
// non-ASCII letters are no reason to refuse an id.
TEST_F(ConversationCommandsTest, AConversationIdIsOneTo200Bytes) {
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
    // The quotes and the line break have to be escaped on the way: a raw line break would split
    // the message, which must stay on one line.
    const std::string conversation = "conversa 9 \"antiga\"\n";
    const std::size_t from = events_.size();
    {
        auto held = lock();
        CoordinatedSession& session = *session_lookup(held.state(), "a1");
        // Stands for what the session remembers of the conversation being left; a successful
        // resume must drop both fields.
        session.delivered_diffs = {{"r1", "diff"}};
        session.last_root = "r1";
        ASSERT_EQ(conversation_resume(held, "a1", conversation), std::nullopt);
        EXPECT_TRUE(session.delivered_diffs.empty());
        EXPECT_FALSE(session.last_root);
        EXPECT_EQ(session.state, AgentState::idle);
    }
    // Waiting for this line first means the adapter has already taken the resume when the events
    // are collected below.
    EXPECT_EQ(received_line("resume"), (json{{"sessionId", conversation}, {"type", "resume"}}));
    const auto all = events_.all();
    EXPECT_TRUE(std::none_of(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), [](const AgentEvent& e) {
        return e.kind != "received";
    })) << "resume emits nothing itself";
}

struct ResumeRefusal {
    const char* label;
    // Runs on a fresh b1 that would otherwise pass the checks, and puts it in the state to be
    // refused.
    std::function<void(CoordinatorState&)> arrange;
    std::string refusal;
};

// Cases with two reasons at once fix the order. A busy session with a background process is told
// it is busy, and a group's developer whose session is gone is told about the flow, not to open a
// session. So the flow check comes before the session lookup, and the busy check before the
// background one.
TEST_F(ConversationCommandsTest, ResumeRefusesInTheOrderOfItsChecksAndChangesNothing) {
    // The explicit return type keeps this a reference; without it the lambda would return a copy
    // and the edits would be lost. at() needs b1 to be there still.
    const auto session = [](CoordinatorState& state) -> CoordinatedSession& { return state.sessions.at("b1"); };
    const auto developer = [](CoordinatorState& state) { state.groups["g1"].developer = "b1"; };
    const ResumeRefusal cases[] = {
        {"no session", [](CoordinatorState& state) { state.sessions.erase("b1"); }, kOpenFirst},
        {"not ready yet", [&](CoordinatorState& state) { session(state).ready = false; }, kOpenFirst},
        {"stopped", [&](CoordinatorState& state) { session(state).state = AgentState::stopped; }, kOpenFirst},
        {"failed", [&](CoordinatorState& state) { session(state).state = AgentState::error; }, kOpenFirst},
        {"running a task", [&](CoordinatorState& state) { session(state).current_task = FlowTask{}; }, kBusy},
        {"tasks queued", [&](CoordinatorState& state) { session(state).queue.emplace_back(); }, kBusy},
        {"automatic turn", [&](CoordinatorState& state) { session(state).auto_turn = true; }, kBusy},
        {"background process", [&](CoordinatorState& state) { session(state).background_tasks.insert("bg1"); },
         kBackground},
        {"busy in the background too",
         [&](CoordinatorState& state) {
             // Either line alone would be refused, with a different text for each; together they
             // show which check comes first.
             session(state).auto_turn = true;
             session(state).background_tasks.insert("bg1");
         },
         kBusy},
        {"awaiting a flow", developer, kAwaitingFlow},
        {"awaiting a flow, session closed",
         [&](CoordinatorState& state) {
             // The group names its developer by id, so it still refers to b1 after the session is
             // erased.
             developer(state);
             state.sessions.erase("b1");
         },
         kAwaitingFlow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto held = lock();
        // Removes what the previous case left: a group from an earlier case would refuse the next
        // one for the wrong reason.
        held->groups.clear();
        held->sessions.erase("b1");
        CoordinatedSession& fresh = bare_session(held);
        fresh.delivered_diffs = {{"r1", "diff"}};
        fresh.last_root = "r1";
        c.arrange(held.state());
        EXPECT_EQ(conversation_resume(held, "b1", "conv-1"), c.refusal);
        // Two cases erase the session, so there is nothing to compare in them. In the others a
        // refusal must leave the remembered diffs alone.
        if (auto* kept = session_lookup(held.state(), "b1")) {
            EXPECT_EQ(kept->delivered_diffs.size(), 1u);
            EXPECT_EQ(kept->last_root, "r1");
        }
    }
    // lock() gives nothing once a holder has failed inside, so a value here shows that no refusal
    // poisoned it.
    EXPECT_TRUE(coordinator().lock()) << "a refusal leaves the Coordinator usable";
}

// The diffs are forgotten even though the line cannot be sent, and the failure does not bring them
// back. This differs from a refusal by the checks, which leaves them in place.
TEST_F(ConversationCommandsTest, ResumeOnAClosedChannelFailsButTheOldDiffsStayForgotten) {
    auto held = lock();
    CoordinatedSession& session = bare_session(held);
    session.delivered_diffs = {{"r1", "diff"}};
    session.last_root = "r1";
    EXPECT_EQ(conversation_resume(held, "b1", "conv-1"), std::string(kAdapterGone));
    EXPECT_TRUE(session.delivered_diffs.empty());
    EXPECT_FALSE(session.last_root);
}

}  // namespace
}  // namespace kestrova::orchestrator
