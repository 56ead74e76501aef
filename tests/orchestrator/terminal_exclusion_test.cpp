// A terminal and a coordinated session of one instance exclude each other,
// also when both are asked for at the same moment, and a refusal on either
// side leaves both states usable.
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include "orchestrator/agent_start.hpp"
#include "orchestrator/sessions/locked_coordinator_view.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "terminals/terminal_control.hpp"
#include "terminals/terminal_create.hpp"
#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_input.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
namespace t = terminals;

class Discard final : public t::TerminalSink {
public:
    bool send(const t::TerminalEvent&) override { return true; }
};

// What a call answered: nothing, or its refusal.
template <class Call>
std::optional<std::string> refusal_of(Call call) {
    try {
        call();
    } catch (const UserError& refused) {
        return refused.what();
    }
    return std::nullopt;
}

// The launch services, able to hold a terminal launch in the middle (where it
// writes the database client files) until the test lets it go on.
class ParkingServices final : public FakeServices {
public:
    using FakeServices::FakeServices;

    void database_client_files_write(const fs::path& dir,
                                     const std::vector<records::DatabaseLink>& cards) const override {
        std::unique_lock lock(mutex_);
        if (armed_) {
            parked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !armed_; });
        }
        lock.unlock();
        FakeServices::database_client_files_write(dir, cards);
    }
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    bool wait_parked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kEventBound, [&] { return parked_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        armed_ = false;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool armed_ = false;
    mutable bool parked_ = false;
};

class TerminalExclusionTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        services_ = parking_ = std::make_shared<ParkingServices>(home_.root());
        plan({{"echo", false}});
        configure({agent("a1"), agent("b1")});
        instances_ = std::make_unique<LockedCoordinatorView>(coordinator().shared_from_this());
    }
    void TearDown() override {
        t::terminals_kill_all(*terminals_);
        AdapterTest::TearDown();
    }

    std::optional<std::string> open_terminal(const std::string& id = "a1", const std::string& tool = "shell") {
        t::TerminalCreateArgs args;
        args.id = id;
        args.tool = tool;
        args.cwd = home_.root().string();
        args.cols = 80;
        args.rows = 24;
        // A plain shell terminal uses none of the card or account services.
        return refusal_of(
            [&] { t::terminal_create(terminals_, instances_.get(), services_, args, std::make_shared<Discard>()); });
    }

    std::optional<std::string> open_session(const std::string& id = "a1") {
        return refusal_of([&] { agent_start(coordinator(), terminals_.get(), id); });
    }

    void stop(const std::string& id) {
        auto held = lock();
        stop_instance(held, id);
    }

    std::shared_ptr<ParkingServices> parking_;
    std::shared_ptr<t::Terminals> terminals_ = std::make_shared<t::Terminals>();
    std::unique_ptr<LockedCoordinatorView> instances_;
};

TEST_F(TerminalExclusionTest, EachSideRefusesWhileTheOtherRuns) {
    ASSERT_EQ(open_terminal(), std::nullopt);
    EXPECT_EQ(open_session(), std::string(kTerminalOpen));
    // Asked again, the running terminal is taken up, not started twice.
    EXPECT_EQ(open_terminal(), std::nullopt);
    EXPECT_EQ(terminals_->size(), 1u);
    t::terminal_close_wait(*terminals_, "a1");
    ASSERT_EQ(open_session(), std::nullopt);
    EXPECT_EQ(open_terminal(), "Encerre a sessão coordenada desta instância antes de abrir o terminal interativo.");
    stop("a1");
    EXPECT_EQ(open_terminal(), std::nullopt);
}

// "Abrir sessão" on an instance whose terminal is open is refused, and the
// terminals and the sessions go on as before.
TEST_F(TerminalExclusionTest, ARefusedStartLeavesEveryTerminalUsable) {
    ASSERT_EQ(open_terminal("a1"), std::nullopt);
    ASSERT_EQ(open_session("a1"), std::string(kTerminalOpen));

    EXPECT_EQ(open_terminal("c1"), std::nullopt);
    EXPECT_EQ(refusal_of([&] { t::terminal_write(*terminals_, "a1", "echo ok\r"); }), std::nullopt);
    EXPECT_EQ(refusal_of([&] { t::terminal_resize_body(*terminals_, "a1", 100, 30); }), std::nullopt);
    EXPECT_EQ(refusal_of([&] { t::terminal_close_wait(*terminals_, "a1"); }), std::nullopt);
    EXPECT_EQ(open_session("b1"), std::nullopt);
    EXPECT_EQ(open_session("a1"), std::nullopt);
    EXPECT_TRUE(coordinator().lock().has_value());
}

// A terminal launch reads what it needs from the Coordinator and launches
// with it released: agent events and commands do not wait for it.
TEST_F(TerminalExclusionTest, ALaunchRunsWithTheCoordinatorReleased) {
    parking_->arm();
    auto launch = std::async(std::launch::async, [&] { return open_terminal("a1", "claude"); });
    ASSERT_TRUE(parking_->wait_parked());
    auto other = std::async(std::launch::async, [&] { return coordinator().lock().has_value(); });
    const bool free = other.wait_for(kEventBound) == std::future_status::ready;
    parking_->release();
    EXPECT_TRUE(free) << "the Coordinator stayed locked during the launch";
    EXPECT_TRUE(other.get());
    (void)launch.get();
    EXPECT_TRUE(terminals_->lock().has_value());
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
        t::terminal_close_wait(*terminals_, "a1");
        stop("a1");
    }
    EXPECT_TRUE(coordinator().lock().has_value());
    EXPECT_TRUE(terminals_->lock().has_value());
}

}  // namespace
}  // namespace kestrova::orchestrator
