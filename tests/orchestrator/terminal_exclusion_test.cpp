// A terminal and a coordinated session of one instance exclude each other,
// also when both are asked for at the same moment.
#include <latch>
#include <thread>

#include "orchestrator/locked_coordinator_view.hpp"
#include "orchestrator/session_start.hpp"
#include "orchestrator/session_stop.hpp"
#include "terminals/terminal_create.hpp"
#include "terminals/terminal_failure.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
namespace t = terminals;

class Discard final : public t::TerminalSink {
public:
    bool send(const t::TerminalEvent&) override { return true; }
};

class TerminalExclusionTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        plan({{"echo", false}});
        configure({agent()});
        instances_ = std::make_unique<LockedCoordinatorView>(coordinator().shared_from_this());
    }
    void TearDown() override {
        t::terminals_kill_all(*terminals_);
        AdapterTest::TearDown();
    }

    std::optional<std::string> open_terminal() {
        t::TerminalCreateArgs args;
        args.id = "a1";
        args.tool = "shell";
        args.cwd = home_.root().string();
        args.cols = 80;
        args.rows = 24;
        try {
            // A plain shell terminal uses none of the card or account services.
            t::terminal_create(terminals_, instances_.get(), services_, args, std::make_shared<Discard>());
        } catch (const t::TerminalFailure& failure) {
            return failure.what();
        }
        return std::nullopt;
    }

    std::optional<std::string> open_session() {
        return agent_start_session(coordinator(), "a1", false, terminals_.get());
    }

    std::shared_ptr<t::Terminals> terminals_ = std::make_shared<t::Terminals>();
    std::unique_ptr<LockedCoordinatorView> instances_;
};

TEST_F(TerminalExclusionTest, EachSideRefusesWhileTheOtherRuns) {
    ASSERT_EQ(open_terminal(), std::nullopt);
    EXPECT_EQ(open_session(), std::string(kTerminalOpen));
    // Refused inside the terminal launch, with the Coordinator held: it stays usable.
    EXPECT_EQ(open_terminal(), "Esta instância já possui um terminal ativo.");
    EXPECT_TRUE(coordinator().lock().has_value());
    t::terminals_kill_all(*terminals_);
    ASSERT_EQ(open_session(), std::nullopt);
    EXPECT_EQ(open_terminal(), "Encerre a sessão coordenada desta instância antes de abrir o terminal interativo.");
    {
        auto held = lock();
        stop_instance(held, "a1");
    }
    EXPECT_EQ(open_terminal(), std::nullopt);
}

TEST_F(TerminalExclusionTest, SimultaneousStartsLetExactlyOneThrough) {
    for (int round = 0; round < 20; ++round) {
        std::latch go(2);
        std::optional<std::string> terminal;
        std::optional<std::string> session;
        std::thread a([&] {
            go.arrive_and_wait();
            terminal = open_terminal();
        });
        std::thread b([&] {
            go.arrive_and_wait();
            session = open_session();
        });
        a.join();
        b.join();
        ASSERT_NE(terminal.has_value(), session.has_value()) << "round " << round;
        t::terminals_kill_all(*terminals_);
        auto held = lock();
        stop_instance(held, "a1");
    }
    // A refused terminal leaves the Coordinator usable.
    EXPECT_TRUE(coordinator().lock().has_value());
}

}  // namespace
}  // namespace kestrova::orchestrator
