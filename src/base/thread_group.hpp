#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

// Threads that run detached, so nobody waits for them under a lock, and are
// counted, so that their owner can stop them and wait for the last one before
// what they use goes away. Copies share the same group; thread-safe.
namespace kestrova {

// How long an exit waits for a group's threads once it asked them to end:
// each wakes at once or ends its current step, so only a thread stuck in the
// system waits this long, and none holds the exit for good.
inline constexpr std::chrono::seconds kThreadsExitWait{5};

class ThreadGroup {
public:
    ThreadGroup();

    // Runs `body` (which must not throw) on a new thread of the group. Throws
    // std::system_error when no thread can start; `body` has been dropped then
    // (what it owns ends with it).
    template <class Body>
    void start(Body body) {
        enter(shared_);
        try {
            std::thread([shared = shared_, body = std::move(body)]() mutable {
                body();
                // Whatever the body holds goes before the thread counts as ended.
                { Body done = std::move(body); }
                leave(shared);
            }).detach();
        } catch (...) {
            leave(shared_);
            throw;
        }
    }

    // Sleeps for `delay`; false when stop() cut the sleep short.
    bool sleep_for(std::chrono::milliseconds delay) const;
    bool stopping() const;
    // Wakes every sleeper; later sleeps return false at once.
    void stop();
    // Waits until every started thread has returned, at most `bound`; false
    // when some still run.
    bool wait_all(std::chrono::milliseconds bound) const;

    // Whether a thread of any group still runs: the end of the program then
    // must not destroy what it may use.
    static bool any_running();

private:
    struct Shared;
    static void enter(const std::shared_ptr<Shared>& shared);
    static void leave(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrova
