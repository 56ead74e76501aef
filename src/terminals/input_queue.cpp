/*
 * Passes byte strings first in, first out under one mutex, with a separate open flag for each end.
 */
#include "terminals/input_queue.hpp"

namespace kestrova::terminals {

InputQueue::Put InputQueue::try_put(std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        if (!receiver_open_ || !senders_open_) return Put::closed;
        if (items_.size() >= kSlots) return Put::full;
        items_.push_back(std::move(bytes));
    }
    // The lock is released by now, so the callback may call take() without deadlocking.
    queued_();
    return Put::queued;
}

std::optional<std::string> InputQueue::take() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    std::string item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void InputQueue::close_senders() {
    std::lock_guard lock(mutex_);
    senders_open_ = false;
}

void InputQueue::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_open_ = false;
    // Cleared under the same lock as the flag, so no later put refills it.
    items_.clear();
}

}  // namespace kestrova::terminals
