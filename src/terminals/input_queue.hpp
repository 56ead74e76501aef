#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kestrova::terminals {

// The bounded queue between terminal_write and a terminal's writer thread.
// Thread-safe. Putting never waits: a full queue is reported at once, so the
// caller's thread is never held by a terminal that does not read its input.
class InputQueue {
public:
    static constexpr std::size_t kSlots = 256;

    enum class Put { queued, full, closed };

    Put try_put(std::string bytes);
    // Waits for the next item; nullopt once the senders closed and nothing is left.
    std::optional<std::string> take();
    // The session is gone: the writer drains what is queued and ends.
    void close_senders();
    // The writer ended: later puts answer closed.
    void close_receiver();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> items_;
    bool senders_open_ = true;
    bool receiver_open_ = true;
};

}  // namespace kestrova::terminals
