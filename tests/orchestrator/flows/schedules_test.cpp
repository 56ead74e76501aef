// The schedule tick on a Coordinator without processes, and its thread.
#include "orchestrator/flows/schedules.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "base/unix_time.hpp"
#include "orchestrator/coordinator/coordinated_session.hpp"

namespace kestrova::orchestrator {
namespace {

// Base time in milliseconds. The tests pass the clock to each tick, so nothing here waits for real
// time.
constexpr std::int64_t T = 1'700'000'000'000;
// Reason given when a planned time is more than 120,000 ms in the past.
constexpr const char* kMissed = "O Kestrova estava fechado ou o computador em repouso no horário.";
constexpr const char* kStillRunning = "A execução anterior ainda não terminou.";

// Records what the coordinator sends. The sink writes to sent, so sent is declared first and
// outlives the coordinator.
struct ScheduleTickTest : ::testing::Test {
    std::vector<records::AgentEvent> sent;
    std::shared_ptr<Coordinator> coordinator = [this] {
        CoordinatorEnv env;
        env.sink = [this](const records::AgentEvent& event) { sent.push_back(event); };
        return std::make_shared<Coordinator>(std::move(env));
    }();

    // Replaces the whole list, as id, next time and enabled; what earlier ticks handled is not
    // touched here.
    void configure(std::vector<records::ScheduleLink> schedules) { (*coordinator->lock())->schedules = schedules; }
    // The events of one tick, as "<kind> <id> <due> <reason>".
    std::vector<std::string> tick(std::int64_t now) {
        // Starts empty, so each result holds the events of this tick alone.
        sent.clear();
        {
            auto lock = coordinator->lock();
            schedule_tick(*lock, now);
        }
        std::vector<std::string> out;
        // Schedule events carry the schedule's id as their instance id and belong to no link.
        for (const auto& event : sent) {
            EXPECT_EQ(event.instance_id, event.payload["scheduleId"]);
            EXPECT_FALSE(event.link_id);
            out.push_back(event.kind + " " + event.instance_id + " " +
                          std::to_string(event.payload["due"].get<std::int64_t>()) +
                          (event.payload.contains("reason") ? " " + event.payload["reason"].get<std::string>() : ""));
        }
        return out;
    }
    // Makes the schedule look busy through a task waiting in some session's queue.
    void queue_task_of(const std::string& schedule) {
        FlowTask task;
        task.schedule_id = schedule;
        (*coordinator->lock())->sessions["inst-1"].queue.push_back(task);
    }
};

using Events = std::vector<std::string>;

TEST_F(ScheduleTickTest, ReportsEachPlannedTimeOnce) {
    // The edge of lateness: 120,000 ms late is still due, 120,001 is skipped. Disabled schedules
    // and next times of zero or below give no event.
    configure({{"now", T, true},
               {"late-edge", T - 120'000, true},
               {"too-late", T - 120'001, true},
               {"future", T + 1, true},
               {"off", T, false},
               {"none", 0, true},
               {"negative", -5, true}});
    const std::string t = std::to_string(T);
    EXPECT_EQ(tick(T), (Events{"schedule_due now " + t, "schedule_due late-edge " + std::to_string(T - 120'000),
                               "schedule_skipped too-late " + std::to_string(T - 120'001) + " " + kMissed}));
    EXPECT_EQ(tick(T + 15'000), (Events{"schedule_due future " + std::to_string(T + 1)}));
    EXPECT_EQ(tick(T + 30'000), Events{});

    // A new next value, even a past one, is reported again.
    configure({{"now", T + 20'000, true}});
    EXPECT_EQ(tick(T + 30'000), (Events{"schedule_due now " + std::to_string(T + 20'000)}));
    // Removed and configured again with the same next value: reported again.
    configure({});
    // This tick matters: it is the only one that sees the empty list, and so the removal.
    EXPECT_EQ(tick(T + 31'000), Events{});
    configure({{"now", T + 20'000, true}});
    EXPECT_EQ(tick(T + 32'000), (Events{"schedule_due now " + std::to_string(T + 20'000)}));
}

TEST_F(ScheduleTickTest, ABusyRunIsSkipped) {
    queue_task_of("s1");
    configure({{"s1", T, true}, {"s2", T, true}});
    // Only s1 has a task pending; s2, planned for the same time, is not held back by it.
    EXPECT_EQ(tick(T + 30'000), (Events{"schedule_skipped s1 " + std::to_string(T) + " " + kStillRunning,
                                        "schedule_due s2 " + std::to_string(T)}));
    configure({{"s1", T + 1, true}});
    // At 130,000 ms late, s1 is both busy and missed; the missed reason wins.
    EXPECT_EQ(tick(T + 130'001), (Events{"schedule_skipped s1 " + std::to_string(T + 1) + " " + kMissed}));
    (*coordinator->lock())->sessions["inst-1"].queue.clear();
    (*coordinator->lock())->sessions["inst-1"].current_task = FlowTask{};
    (*coordinator->lock())->sessions["inst-1"].current_task->schedule_id = "s1";
    // The queue is now empty and the task is the current one, which counts as busy just the same.
    configure({{"s1", T + 2, true}});
    EXPECT_EQ(tick(T + 2), (Events{"schedule_skipped s1 " + std::to_string(T + 2) + " " + kStillRunning}));
}

// Runs the real thread against the real clock. The mutex, condition and counter are declared
// before the coordinator and ticker, so they outlive the sink that uses them.
TEST(ScheduleTicker, TicksItsCoordinatorUntilStopped) {
    std::mutex mutex;
    std::condition_variable seen;
    int ticks = 0;
    CoordinatorEnv env;
    env.sink = [&](const records::AgentEvent& event) {
        if (event.kind != "schedule_due") return;
        std::lock_guard guard(mutex);
        ++ticks;
        seen.notify_all();
    };
    auto coordinator = coordinator_new(std::move(env));
    (*coordinator->lock())->schedules = {{"s", static_cast<std::int64_t>(unix_time_ms()), true}};
    ScheduleTicker ticker(coordinator, std::chrono::milliseconds(5));
    {
        std::unique_lock guard(mutex);
        // The predicate covers an event sent before this wait began; the 30 seconds only bound a
        // failing run.
        EXPECT_TRUE(seen.wait_for(guard, std::chrono::seconds(30), [&] { return ticks > 0; }));
    }
    // Must come before the check below, which reads ticks without the mutex.
    ticker.stop();
    // Handled once, whatever the number of ticks since.
    EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace kestrova::orchestrator
