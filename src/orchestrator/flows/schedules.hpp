#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "orchestrator/coordinator/coordinator.hpp"

// Schedules fire from the back end: every tick reports each schedule whose
// planned time came, once per planned time, as due or skipped; the page sends
// the prompt.
namespace kestrova::orchestrator {

// A planned time found later than this is reported as missed, not run.
inline constexpr std::int64_t kScheduleLateLimitMs = 120'000;
inline constexpr std::chrono::milliseconds kScheduleTickPeriod{15'000};

// One tick at `now` (ms since the Unix epoch), under the Coordinator's lock.
void schedule_tick(CoordinatorLock& lock, std::int64_t now);

// The thread that runs the tick every period on the Coordinator with the wall
// clock, while the Coordinator lives; stop() (or the destructor) ends it.
class ScheduleTicker {
public:
    explicit ScheduleTicker(std::weak_ptr<Coordinator> coordinator,
                            std::chrono::milliseconds period = kScheduleTickPeriod);
    ~ScheduleTicker();
    ScheduleTicker(const ScheduleTicker&) = delete;
    ScheduleTicker& operator=(const ScheduleTicker&) = delete;

    void stop();

private:
    void run(std::chrono::milliseconds period);

    std::weak_ptr<Coordinator> coordinator_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrova::orchestrator
