#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

// The short-lived threads of coordinated sessions (stream threads, process
// stops, turn watchdogs). They run detached, so nobody waits for them under a
// lock; the group counts them so shutdown and tests can wait for the last one.
namespace kestrova::orchestrator {

// What a command answers when the system lets no thread start.
std::string thread_start_refusal(const std::system_error& failure);

class DetachedThreads {
public:
    DetachedThreads();

    // Runs `body` (which must not throw) on a new thread. When no thread can
    // start, answers the refusal instead, and `body` has been dropped here
    // (what it owns ends with it).
    template <class Body>
    [[nodiscard]] std::optional<std::string> start(Body body) {
        enter(shared_);
        try {
            std::thread([shared = shared_, body = std::move(body)]() mutable {
                body();
                // Whatever the body holds goes before the thread counts as ended.
                { Body done = std::move(body); }
                leave(shared);
            }).detach();
        } catch (const std::system_error& e) {
            leave(shared_);
            return thread_start_refusal(e);
        }
        return std::nullopt;
    }

    // Sleeps for `delay`; false when stop() cut the sleep short.
    bool sleep_for(std::chrono::milliseconds delay);
    // Wakes every sleeper; later sleeps return false at once.
    void stop();
    // Waits until every started thread has returned, at most `bound`; false
    // when some still run.
    bool wait_all(std::chrono::milliseconds bound);

private:
    struct Shared;
    static void enter(const std::shared_ptr<Shared>& shared);
    static void leave(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrova::orchestrator
