#pragma once

#include <memory>
#include <mutex>

#include "platform/pty.hpp"

namespace kestrova::terminals {

// The size the page that shows a terminal gave it. A program may write back a
// size it read just before a resize (readline does before each prompt), and
// so undo it; the page, whose grid did not change, would never resize again.
// The reader therefore puts the page's size back after each read of output,
// before the page sees that output. Thread-safe.
class TerminalSize {
public:
    TerminalSize(std::shared_ptr<platform::PtyMaster> master, platform::PtySize size)
        : master_(std::move(master)), wanted_(size) {}

    // Resizes the terminal and keeps the size. Throws std::system_error.
    void set(platform::PtySize size);
    // Puts the kept size back when the terminal's own differs. A failure is
    // left for the next output to try again.
    void keep();

private:
    std::mutex mutex_;
    const std::shared_ptr<platform::PtyMaster> master_;
    platform::PtySize wanted_;
};

}  // namespace kestrova::terminals
