/*
 * Locks the shared state and hands the events announced under that lock to the sink once it is
 * released. announce() numbers an event and queues it; the lock's destructor then calls
 * deliver_until(), where one thread at a time empties the outbox while others wait for it.
 * Numbering and queueing happen under the same outbox mutex, so delivery keeps the order of
 * announcement.
 */
#include "orchestrator/coordinator/coordinator.hpp"

#include <atomic>

namespace kestrova::orchestrator {

CoordinatorLock::~CoordinatorLock() {
    // Released before the delivery so that a slow sink does not keep other threads from the state.
    held_.unlock();
    if (last_announced_) coordinator_->deliver_until(last_announced_);
}

void CoordinatorLock::announce(records::AgentEvent event) {
    std::lock_guard outbox(coordinator_->outbox_mutex_);
    // Numbers start at 1, which leaves 0 to mean that this holder announced nothing.
    last_announced_ = ++coordinator_->announced_;
    event.seq = last_announced_;
    coordinator_->outbox_.push_back(std::move(event));
}

std::uint64_t CoordinatorLock::announced() const {
    std::lock_guard outbox(coordinator_->outbox_mutex_);
    return coordinator_->announced_;
}

void Coordinator::deliver_until(std::uint64_t last) {
    std::unique_lock outbox(outbox_mutex_);
    // Numbers are consecutive, so the count of delivered events is also the number of the last one
    // delivered.
    while (delivered_ < last) {
        if (delivering_) {
            // Another thread is handing events over; it takes ours along.
            outbox_changed_.wait(outbox);
            continue;
        }
        delivering_ = true;
        while (!outbox_.empty()) {
            std::deque<records::AgentEvent> batch;
            // Taking the whole queue lets the sink run without the outbox mutex, and announce()
            // can go on filling the outbox meanwhile.
            batch.swap(outbox_);
            outbox.unlock();
            for (const auto& event : batch) {
                try {
                    // The sink must not announce on this thread: its lock would wait for a
                    // delivery that this same thread has to finish.
                    if (env_.sink) env_.sink(event);
                } catch (...) {
                    // The page may be gone; the event stays in the history.
                }
            }
            outbox.lock();
            // Counted even when the sink threw, so waiters are not stuck. With 4 delivered and a
            // batch of 3, a thread waiting for event 6 sees 7 and leaves.
            delivered_ += batch.size();
            outbox_changed_.notify_all();
        }
        delivering_ = false;
    }
}

std::optional<CoordinatorLock> Coordinator::lock() {
    auto held = state_.lock();
    if (!held) return std::nullopt;
    return CoordinatorLock(*this, std::move(*held));
}

CoordinatorLock Coordinator::lock_ignoring_poison() { return CoordinatorLock(*this, state_.lock_ignoring_poison()); }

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
