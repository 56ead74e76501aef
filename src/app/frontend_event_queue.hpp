#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace kestrova::app {

// Holds events until a page says it is ready, then hands them to that page.
// Shared by both front ends. Thread-safe; the callbacks run under its lock, so
// they only queue work and never call back into it.
class FrontendEventQueue {
public:
    struct Event {
        std::string name;
        std::string payload;
    };
    using Deliver = std::function<void(const Event&)>;

    // Held events beyond this are dropped oldest first: a page that never comes
    // must not grow the back end without bound.
    static constexpr std::size_t max_held_events = 10'000;

    // Broadcasts to the ready pages through `broadcast`, or holds the event.
    void emit(Event event, const Deliver& broadcast);
    // A page is ready: the held events go to it through `deliver`, in order.
    void page_ready(const Deliver& deliver);
    // A ready page left.
    void page_gone();
    // Whether a ready page takes events now.
    bool page_open() const;

private:
    mutable std::mutex mutex_;
    std::size_t ready_pages_ = 0;
    std::deque<Event> held_;
};

}  // namespace kestrova::app
