/*
 * Guards the coordinator's state with a mutex and a poison flag, and keeps the first coordinator
 * built in a process-wide slot. A CoordinatorLock holds the mutex for as long as it lives; if an
 * exception unwinds it, the flag is set and later lock() calls return nothing.
 */
#include "orchestrator/coordinator.hpp"

#include <atomic>

namespace kestrova::orchestrator {

// The count of exceptions in flight is kept so that a lock taken during an unwinding already under
// way does not poison the state when it ends normally.
CoordinatorLock::CoordinatorLock(Coordinator& coordinator, std::unique_lock<std::mutex> lock, CoordinatorState& state)
    : coordinator_(&coordinator), lock_(std::move(lock)), state_(&state), exceptions_(std::uncaught_exceptions()) {}

CoordinatorLock::~CoordinatorLock() {
    // A moved-from lock owns nothing.
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) coordinator_->poisoned_ = true;
}

std::optional<CoordinatorLock> Coordinator::lock() {
    std::unique_lock lock(mutex_);
    // Read after the mutex is taken; the destructor sets the flag while it still holds that mutex.
    if (poisoned_) return std::nullopt;
    return CoordinatorLock(*this, std::move(lock), state_);
}

CoordinatorLock Coordinator::lock_ignoring_poison() { return CoordinatorLock(*this, std::unique_lock(mutex_), state_); }

namespace {

// Set once and kept for the life of the process.
std::atomic<std::shared_ptr<Coordinator>*> slot{nullptr};

}  // namespace

std::shared_ptr<Coordinator> coordinator_new(CoordinatorEnv env) {
    auto coordinator = std::make_shared<Coordinator>(std::move(env));
    auto held = std::make_unique<std::shared_ptr<Coordinator>>(coordinator);
    std::shared_ptr<Coordinator>* expected = nullptr;
    if (slot.compare_exchange_strong(expected, held.get())) held.release();
    return coordinator;
}

std::shared_ptr<Coordinator> coordinator_slot() {
    auto* held = slot.load();
    return held ? *held : nullptr;
}

}  // namespace kestrova::orchestrator
