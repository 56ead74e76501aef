#pragma once

#include <atomic>
#include <cstddef>

namespace kestrova::shell {

// Far beyond what flow-controlled terminal output and ordinary replies keep
// in flight: only a page that stopped taking its messages gets there.
inline constexpr std::size_t kMaxPageBacklog = 64u << 20;

// The bytes sent to one page that it has not taken yet. Bounded: a page that
// falls this far behind is let go rather than growing the program without
// bound. Thread-safe.
class PageBacklog {
public:
    explicit PageBacklog(std::size_t limit = kMaxPageBacklog) : limit_(limit) {}

    // Counts a message in. False, counting nothing, when the page was already
    // more than the limit behind: a single large message always goes.
    bool add(std::size_t bytes);
    // The page took a message, or it will never be sent.
    void remove(std::size_t bytes);
    std::size_t bytes() const { return bytes_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> bytes_{0};
};

}  // namespace kestrova::shell
