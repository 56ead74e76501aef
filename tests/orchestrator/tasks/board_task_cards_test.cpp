/*
 * Each test configures a single agent, sends it a task that names a board card, then reads the
 * card back from the store to check its column, history and comments. The fixture creates a card
 * for each test in a workspace named after that test, so tests sharing the store do not meet each
 * other's cards. Tasks end asynchronously, so a test waits for the flow_report event before it
 * judges the card's final state.
 */
#include <gtest/gtest.h>

#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "orchestrator/turns/turn_cancel.hpp"
#include "storage/board_store.hpp"
#include "tests/orchestrator/adapter_harness.hpp"
#include "tests/orchestrator/board_fixture.hpp"

// A board card sent with a task follows it through the coordinator, against
// the Node test adapter: taken into progress when sent, moved on and
// commented when the task ends.
namespace kestrova::orchestrator {
namespace {

using namespace testing;
using records::AgentEvent;

class BoardTaskCardsTest : public GraphTest {
protected:
    // The first test_boards() call is made for its effect alone, ahead of the base SetUp. The new
    // card goes into the board's first column, and its id is read from the last entry of the
    // updated card list.
    void SetUp() override {
        test_boards();
        GraphTest::SetUp();
        plan({{"echo", false}});
        const records::Board board = storage::board_get(test_boards(), workspace_);
        card_ = storage::board_update(
                    test_boards(), workspace_,
                    records::Action{records::Action::CreateCard{board.columns[0].id, {"Tarefa", {}, {}, {}}}})
                    .cards.back()
                    .id;
    }

    // The request id is fixed to "a1", so the graph must hold that agent. A nullopt result is what
    // the tests take as an accepted send.
    std::optional<std::string> send_card(const std::string& text, const std::string& card) {
        SendRequest request;
        request.id = "a1";
        request.text = text;
        request.board = card;
        return agent_send(coordinator(), std::move(request));
    }

    // Reads the store on every call, so the returned copy shows the card at that moment only. A
    // card that is not found comes back as a default Card.
    records::Card stored() {
        for (const auto& c : storage::board_get(test_boards(), workspace_).cards)
            if (c.id == card_) return c;
        return {};
    }
    // Cards store a column id, while the tests compare names. An unknown id gives an empty string,
    // which matches no expected name.
    std::string column_of(const records::Card& card) {
        for (const auto& c : storage::board_get(test_boards(), workspace_).columns)
            if (c.id == card.column) return c.name;
        return "";
    }

    records::AgentConfig in_workspace() {
        auto a = agent();
        a.workspace_id = workspace_;
        return a;
    }

    // GoogleTest builds a new fixture object for each test, with the current test already set, so
    // this initializer sees the right name.
    std::string workspace_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string card_;
};

TEST_F(BoardTaskCardsTest, ASentCardGoesIntoProgressAndOnWhenTheTaskFinishes) {
    configure_graph({in_workspace()});
    open();
    ASSERT_EQ(send_card("Pronto.", card_), std::nullopt);
    events_.wait_for([](const AgentEvent& e) { return e.kind == "flow_report"; });
    const records::Card card = stored();
    EXPECT_EQ(card.assignee, "a1");
    EXPECT_EQ(column_of(card), "Revisão");
    // Creating the card adds no history entry. The two entries are the move on sending, which has
    // no agent as author, and the move on finishing, which a1 made.
    ASSERT_EQ(card.history.size(), 2u);
    EXPECT_EQ(card.history[0].to, "Em andamento");
    EXPECT_EQ(card.history[0].author.agent, "");
    EXPECT_EQ(card.history[1].author.agent, "a1");
    ASSERT_EQ(card.comments.size(), 1u);
    EXPECT_EQ(card.comments[0].text, "Pronto.");
    EXPECT_EQ(card.comments[0].author.name, "Ana");
}

// A cancelled turn is an interruption; a stopped instance, a failure whose text wins.
TEST_F(BoardTaskCardsTest, ATaskThatDidNotFinishLeavesItsCardWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(CoordinatorLock&)> end;
        std::string comment;
    };
    const std::vector<Case> cases{
        {"interrupted", [](CoordinatorLock& held) { cancel_current_turn(held, "a1"); },
         "A tarefa não terminou: a tarefa foi interrompida."},
        {"stopped", [](CoordinatorLock& held) { stop_instance(held, "a1"); },
         "A tarefa não terminou: a instância foi parada antes de terminar."},
    };
    configure_graph({in_workspace()});
    open();
    for (const auto& c : cases) {
        // Both cases share one event list and one card. Waiting from this index keeps the second
        // case from matching the first one's events.
        const std::size_t from = events_.size();
        ASSERT_EQ(send_card(nlohmann::json{{"actions", nlohmann::json::array()}}.dump(), card_), std::nullopt);
        // The turn must have started before it is ended, or there would be nothing running to
        // interrupt.
        events_.wait_for([](const AgentEvent& e) { return e.kind == "task"; }, from);
        {
            // The inner scope gives the lock back before the wait for the report that follows.
            auto held = lock();
            c.end(held);
        }
        events_.wait_for([](const AgentEvent& e) { return e.kind == "flow_report"; }, from);
        const records::Card card = stored();
        EXPECT_EQ(column_of(card), "Em andamento") << c.what;
        ASSERT_FALSE(card.comments.empty()) << c.what;
        // Comments pile up on the shared card, so only the last one belongs to this case.
        EXPECT_EQ(card.comments.back().text, c.comment) << c.what;
    }
}

TEST_F(BoardTaskCardsTest, ACardThatCannotFollowLeavesTheTaskSentWithADiagnostic) {
    struct Case {
        const char* what;
        bool in_workspace;
        // An empty string stands for the fixture's own card, which exists but cannot be reached
        // without a workspace.
        std::string card;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"deleted meanwhile", true, "gone", "Esse card não existe mais."},
        {"no workspace", false, "", "Workspace inválido."},
    };
    for (const auto& c : cases) {
        auto a = c.in_workspace ? in_workspace() : agent();
        if (!c.in_workspace) a.workspace_id = "";
        configure_graph({a});
        // The session opened in the first case is kept for the second. The temporary lock ends
        // with the condition, so open() runs without it held.
        if (lock()->sessions.count("a1") == 0) open();
        const std::size_t from = events_.size();
        // A card that cannot be updated does not refuse the send: the result is still nullopt, and
        // the problem arrives as a diagnostic event while the task runs on to its report.
        ASSERT_EQ(send_card("Feito.", c.card.empty() ? card_ : c.card), std::nullopt) << c.what;
        const AgentEvent diagnostic =
            events_.wait_for([](const AgentEvent& e) { return e.kind == "diagnostic"; }, from);
        EXPECT_EQ(diagnostic.payload["text"],
                  "A tarefa foi enviada, mas o card do quadro não foi atualizado: " + c.reason)
            << c.what;
        events_.wait_for([](const AgentEvent& e) { return e.kind == "flow_report"; }, from);
    }
    EXPECT_TRUE(stored().comments.empty());
}

}  // namespace
}  // namespace kestrova::orchestrator
