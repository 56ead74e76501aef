/*
 * Watches the configured schedules and reports each planned time once, as schedule_due or
 * schedule_skipped. A background thread wakes every period, takes the Coordinator's lock and runs
 * one tick. The tick remembers in fired_schedules the last planned time reported per schedule,
 * which keeps later ticks silent until the schedule's next time changes.
 */
#include "orchestrator/flows/schedules.hpp"

#include <algorithm>
#include <set>

#include "base/unix_time.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"

namespace kestrova::orchestrator {

namespace {

constexpr const char* kMissed = "O Kestrova estava fechado ou o computador em repouso no horário.";
constexpr const char* kStillRunning = "A execução anterior ainda não terminou.";

bool carries(const std::optional<FlowTask>& task, const std::string& id) { return task && task->schedule_id == id; }

// A task of the schedule's last run is still queued or running somewhere.
bool run_busy(const CoordinatorState& state, const std::string& id) {
    for (const auto& [instance, session] : state.sessions) {
        if (carries(session.current_task, id)) return true;
        if (std::any_of(session.queue.begin(), session.queue.end(),
                        [&](const FlowTask& task) { return task.schedule_id == id; }))
            return true;
    }
    return false;
}

}  // namespace

void schedule_tick(CoordinatorLock& lock, std::int64_t now) {
    CoordinatorState& state = lock.state();
    std::vector<records::ScheduleLink> due;
    std::set<std::string> configured;
    for (const auto& schedule : state.schedules) {
        configured.insert(schedule.id);
        // A next time of zero or less means nothing is planned. The schedule is copied, so the
        // loop below does not depend on state.schedules while it emits.
        if (schedule.enabled && schedule.next > 0 && schedule.next <= now) due.push_back(schedule);
    }
    // Forgets removed schedules only. A disabled one stays in configured, so enabling it again
    // with the same next time does not report that time twice.
    std::erase_if(state.fired_schedules, [&](const auto& fired) { return !configured.contains(fired.first); });
    for (const auto& schedule : due) {
        auto fired = state.fired_schedules.find(schedule.id);
        if (fired != state.fired_schedules.end() && fired->second == schedule.next) continue;
        // Recorded before the outcome is known: a skipped time is used up as well and is not tried
        // again once the earlier run ends.
        state.fired_schedules[schedule.id] = schedule.next;
        // With a limit of 120,000 ms, a tick exactly 120,000 ms after the planned time still fires
        // and one at 120,001 is late. Lateness wins over a busy run as the reason given.
        const bool late = now - schedule.next > kScheduleLateLimitMs;
        if (late || run_busy(state, schedule.id))
            agent_event_emit(
                lock, "schedule_skipped", schedule.id, std::nullopt,
                {{"scheduleId", schedule.id}, {"due", schedule.next}, {"reason", late ? kMissed : kStillRunning}});
        else
            agent_event_emit(lock, "schedule_due", schedule.id, std::nullopt,
                             {{"scheduleId", schedule.id}, {"due", schedule.next}});
    }
}

// The thread may enter run() at once, so it has to be the last member initialized, after the
// mutex, condition variable and flag it uses.
ScheduleTicker::ScheduleTicker(std::weak_ptr<Coordinator> coordinator, std::chrono::milliseconds period)
    : coordinator_(std::move(coordinator)), thread_([this, period] { run(period); }) {}

ScheduleTicker::~ScheduleTicker() { stop(); }

void ScheduleTicker::stop() {
    {
        std::lock_guard guard(mutex_);
        // Set under the mutex so that the waiting thread cannot miss the change between its check
        // and its sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ScheduleTicker::run(std::chrono::milliseconds period) {
    std::unique_lock guard(mutex_);
    // A timeout with stopping_ still false runs a tick, so the first tick comes one full period
    // after the start.
    while (!wake_.wait_for(guard, period, [this] { return stopping_; })) {
        // Released during the tick so that stop() can set the flag without waiting for the
        // Coordinator's lock.
        guard.unlock();
        const auto now = static_cast<std::int64_t>(unix_time_ms());
        if (auto coordinator = coordinator_.lock())
            if (auto lock = coordinator->lock()) schedule_tick(*lock, now);
        guard.lock();
    }
}

}  // namespace kestrova::orchestrator
