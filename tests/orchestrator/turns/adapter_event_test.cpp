// How adapter events change a session and what the page receives, fed
// straight into the handler of an open session.
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/turns/adapter_event_handle.hpp"
#include "orchestrator/turns/turn_result.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using nlohmann::json;
using records::AgentEvent;

class AdapterEventTest : public AdapterTest {
protected:
    // The adapter is planned without echo, so that the replies a test sees are the ones it feeds
    // in itself.
    void SetUp() override {
        AdapterTest::SetUp();
        plan({{"echo", false}});
    }

    // Starts a1 for real, waits until it is idle and then drops the events of the start, so that
    // seen() begins with what the test feeds in. A test calls this before running() or says(),
    // which both look up the session.
    void open(records::AgentConfig config = agent()) {
        configure({config});
        ASSERT_EQ(agent_start_session(coordinator(), "a1", false), std::nullopt);
        events_.wait_for([](const AgentEvent& e) { return e.kind == "state" && e.payload["state"] == "idle"; });
        events_.clear();
    }

    // A running task as the pump leaves it, without asking the adapter.
    void running(std::optional<std::string> chat = std::nullopt) {
        // The lock is held just for this method. says() takes it again for itself, so a test must
        // not hold it while calling either.
        auto held = lock();
        FlowTask task = task_new("t");
        task.chat_id = std::move(chat);
        // Replaces whatever task was there, which lets a test go from a chat turn to a plain one
        // by calling running() again.
        session_lookup(held.state(), "a1")->current_task = std::move(task);
    }

    void says(const std::string& type, json payload) {
        auto held = lock();
        // The token is read from the session at each call, under the same lock as the event, so
        // the event belongs to the session that is open now.
        const std::string token = session_lookup(held.state(), "a1")->token;
        adapter_event_handle(held, "a1", token, type, std::move(payload), {});
    }

    // The (kind, payload) pairs the page got, oldest first.
    std::vector<std::pair<std::string, json>> seen() {
        // Reads what has arrived without waiting. Order and payloads are compared whole, so an
        // extra event or field fails a test too.
        std::vector<std::pair<std::string, json>> out;
        for (const auto& e : events_.all()) out.emplace_back(e.kind, e.payload);
        return out;
    }
    using Seen = std::vector<std::pair<std::string, json>>;
};

// Without a task the payload passes unchanged. With a chat task the chatId is added, also to a
// null payload, which becomes an object for it. A diagnostic gets none, even during the chat's
// turn.
TEST_F(AdapterEventTest, StreamedEventsCarryTheChatOfTheirTurn) {
    open();
    says("text", {{"text", "sem chat"}});
    running("c1");
    says("text", {{"text", "com chat"}});
    says("tool_use", nullptr);
    says("diagnostic", {{"text", "x"}});
    EXPECT_EQ(seen(), (Seen{{"text", {{"text", "sem chat"}}},
                            {"text", {{"text", "com chat"}, {"chatId", "c1"}}},
                            {"tool_use", {{"chatId", "c1"}}},
                            {"diagnostic", {{"text", "x"}}}}));
}

// The automatic turn has no task of its own. Its chat comes from the background task b1, which was
// launched while c1's task ran and finished after that turn had ended.
TEST_F(AdapterEventTest, ABackgroundTaskOfAChatLeadsTheNextAutomaticTurnBackToIt) {
    open();
    running("c1");
    says("bg_task", {{"taskId", "b1"}});
    says("result", {{"error", false}, {"text", "lançado"}});
    // Drops the events of the launching turn, so the list below starts with the end of the
    // background task.
    events_.clear();
    says("bg_task_done", {{"taskId", "b1"}, {"status", "completed"}});
    says("auto_turn", json::object());
    says("text", {{"text", "resumo"}});
    says("auto_result", {{"text", "resumo"}, {"error", false}, {"errors", json::array()}});
    // The automatic result is reported twice: as auto_result without a chat, and as a chat_reply
    // for c1 marked with auto.
    EXPECT_EQ(
        seen(),
        (Seen{{"bg_task_done", {{"taskId", "b1"}, {"status", "completed"}}},
              {"state", {{"state", "working"}}},
              {"auto_turn", {{"chatId", "c1"}}},
              {"text", {{"text", "resumo"}, {"chatId", "c1"}}},
              {"state", {{"state", "idle"}}},
              {"auto_result", {{"text", "resumo"}, {"error", false}, {"errors", json::array()}}},
              {"chat_reply",
               {{"chatId", "c1"}, {"text", "resumo"}, {"error", false}, {"errors", json::array()}, {"auto", true}}}}));
}

// The message names the token counts when both are given, with a dot between thousands, and falls
// back to the short text when one is missing. An automatic compaction becomes a diagnostic
// instead. An approval changes the state before the request itself is passed on.
TEST_F(AdapterEventTest, CompactionApprovalsAndLimits) {
    open();
    says("compacted", {{"trigger", "manual"}, {"preTokens", 150000}, {"postTokens", 12000}});
    says("compacted", {{"trigger", "manual"}, {"preTokens", 150000}});
    says("compacted", {{"trigger", "auto"}});
    says("limits", {{"windows", json::array()}});
    says("approval", {{"tool", "Bash"}});
    says("approval_resolved", {{"requestId", "r1"}});
    EXPECT_EQ(seen(), (Seen{{"compacted", {{"message", "Conversa compactada: 150.000 → 12.000 tokens de contexto."}}},
                            {"compacted", {{"message", "Conversa compactada."}}},
                            {"diagnostic",
                             {{"text",
                               "Contexto compactado pela CLI; a próxima rodada recebe o diff "
                               "completo."}}},
                            {"state", {{"state", "approval"}}},
                            {"approval", {{"tool", "Bash"}}},
                            {"approval_resolved", {{"requestId", "r1"}}}}));
    // The limits event sends nothing to the page in the list above. Its payload is kept in the
    // coordinator under the tool's name.
    EXPECT_EQ(lock()->limits.at("claude"), (json{{"windows", json::array()}}));
}

TEST_F(AdapterEventTest, ResultsOfChatsAndFailures) {
    open();
    running("c1");
    says("result", {{"text", "oi"}, {"error", false}});
    running();
    // A result without the error field counts as failed, and its text is still passed on.
    says("result", {{"text", "sem campo de erro"}});
    // Two other events precede the chat reply, hence index 2. The missing errors field has been
    // filled in with an empty array.
    EXPECT_EQ(seen()[2],
              (std::pair<std::string, json>{
                  "chat_reply", {{"chatId", "c1"}, {"text", "oi"}, {"error", false}, {"errors", json::array()}}}));
    // The condition on error skips the result event of a successful turn, so it is the second
    // result that is found.
    const auto failed =
        events_.wait_for([](const AgentEvent& e) { return e.kind == "result" && e.payload["error"] == true; });
    EXPECT_EQ(failed.payload["text"], "sem campo de erro");
    EXPECT_TRUE(lock()->sessions.at("a1").token.empty());  // a failed turn closes the adapter
}

// An approval counts when the number of files read is a whole number above zero. A zero, a null or
// a fraction such as 1.5 turns the successful result into a failed one with kBlindApproval as its
// first error.
TEST_F(AdapterEventTest, AReviewerWhoApprovesWithoutReadingIsBlocked) {
    auto reviewer = agent();
    reviewer.role = records::Role::Revisor;
    struct Case {
        const char* name;
        json reads;
        bool failed;
    };
    for (const auto& c : std::vector<Case>{{"three files read", 3, false},
                                           {"none read", 0, true},
                                           {"not counted", nullptr, true},
                                           {"a fraction", 1.5, true}}) {
        // open() clears the events, so the result awaited below is the one of this case and not of
        // the one before.
        open(reviewer);
        running();
        says("result", {{"text", "KESTROVA_APPROVED\nok"}, {"error", false}, {"reads", c.reads}});
        const auto result = events_.wait_kind("result");
        EXPECT_EQ(result.payload["error"], c.failed) << c.name;
        if (c.failed) EXPECT_EQ(result.payload["errors"][0], std::string(kBlindApproval)) << c.name;
        {
            // The cases share the instance a1, so its session is put back to stopped before the
            // next open() configures and starts it again.
            auto held = lock();
            held->sessions.at("a1").state = records::AgentState::stopped;
        }
    }
}

}  // namespace
}  // namespace kestrova::orchestrator
