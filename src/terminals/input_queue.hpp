#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kestrova::terminals {

// The bounded queue between terminal_write and a terminal's writer.
// Thread-safe. Putting never waits: a full queue is reported at once, so the
// caller's thread is never held by a terminal that does not read its input.
class InputQueue {
public:
    static constexpr std::size_t kSlots = 256;

    enum class Put { queued, full, closed };

    // `queued` runs after each item put, outside the queue's lock.
    explicit InputQueue(std::function<void()> queued) : queued_(std::move(queued)) {}

    Put try_put(std::string bytes);
    // The next item, without waiting; nullopt when none is queued.
    std::optional<std::string> take();
    // The session is gone: later puts answer closed; what is queued is still written.
    void close_senders();
    // The writer ended: later puts answer closed.
    void close_receiver();

private:
    const std::function<void()> queued_;
    std::mutex mutex_;
    std::deque<std::string> items_;
    bool senders_open_ = true;
    bool receiver_open_ = true;
};

}  // namespace kestrova::terminals
