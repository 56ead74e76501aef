/*
 * Sends an event straight to the ready pages or into a bounded backlog, which the next page to
 * become ready drains, all under one mutex.
 */
#include "app/frontend_event_queue.hpp"

namespace kestrova::app {

void FrontendEventQueue::emit(Event event, const Deliver& broadcast) {
    std::lock_guard lock(mutex_);
    if (ready_pages_ > 0) {
        broadcast(event);
        return;
    }
    if (held_.size() == max_held_events) held_.pop_front();
    held_.push_back(std::move(event));
}

void FrontendEventQueue::page_ready(const Deliver& deliver) {
    std::lock_guard lock(mutex_);
    ++ready_pages_;
    // Delivered before the lock is released, so a newer event cannot overtake the held ones.
    for (const auto& event : held_) deliver(event);
    held_.clear();
}

void FrontendEventQueue::page_gone() {
    std::lock_guard lock(mutex_);
    if (ready_pages_ > 0) --ready_pages_;
}

bool FrontendEventQueue::page_open() const {
    std::lock_guard lock(mutex_);
    return ready_pages_ > 0;
}

}  // namespace kestrova::app
