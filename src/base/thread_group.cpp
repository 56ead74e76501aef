/*
 * Counts detached threads so that their owner can stop them and wait for the last. Each group
 * keeps its count, stop flag and condition variable in one shared block, which the threads hold
 * too, so it outlives the group object. A thread is counted before it is created and leaves as its
 * last step, and a program-wide counter moves along with the group's.
 */
#include "base/thread_group.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kestrova {

struct ThreadGroup::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    bool stopping = false;
};

namespace {

// Threads of every group; never destroyed, since one may outlive the statics.
std::atomic<std::size_t>& running_anywhere() {
    static auto* count = new std::atomic<std::size_t>(0);
    return *count;
}

}  // namespace

ThreadGroup::ThreadGroup() : shared_(std::make_shared<Shared>()) {}

void ThreadGroup::enter(const std::shared_ptr<Shared>& shared) {
    std::lock_guard lock(shared->mutex);
    ++shared->running;
    ++running_anywhere();
}

// Every departure notifies, though only the one that brings running to 0 satisfies wait_all().
void ThreadGroup::leave(const std::shared_ptr<Shared>& shared) {
    std::lock_guard lock(shared->mutex);
    --shared->running;
    --running_anywhere();
    shared->changed.notify_all();
}

// The predicate is tested before waiting, so an earlier stop() gives false with no sleep, and a
// wake caused by a leaving thread just resumes the wait.
bool ThreadGroup::sleep_for(std::chrono::milliseconds delay) const {
    std::unique_lock lock(shared_->mutex);
    return !shared_->changed.wait_for(lock, delay, [&] { return shared_->stopping; });
}

bool ThreadGroup::stopping() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->stopping;
}

void ThreadGroup::stop() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
}

bool ThreadGroup::any_running() { return running_anywhere() > 0; }

bool ThreadGroup::wait_all(std::chrono::milliseconds bound) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, bound, [&] { return shared_->running == 0; });
}

}  // namespace kestrova
