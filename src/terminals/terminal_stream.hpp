#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "terminals/terminal_event.hpp"

namespace kestrova::terminals {

// Output sent that the page has not acknowledged, above which the reader stops
// reading: enough in flight that a page taking it in at full speed never waits
// for the back end, little enough that a stalled page holds no more.
inline constexpr std::uint64_t kHighWatermark = 1u << 20;
// Reading resumes once the page is this close to done: resuming just under the
// high mark would wake the reader for every acknowledgement.
inline constexpr std::uint64_t kLowWatermark = 256u << 10;
// The recent output a page that takes a running terminal up is shown again:
// about the terminal widget's scroll-back of plain text.
inline constexpr std::size_t kReplayBytes = 256u << 10;

// Where a running terminal's messages go: the page that opened it, or the
// newest page that took it up. It keeps the recent output for such a page, and holds
// the reader back while the page is too far behind. Thread-safe; messages are
// sent under its lock, in order, and never block.
class TerminalStream : public std::enable_shared_from_this<TerminalStream> {
public:
    // `ended` is the session's killed flag: a killed terminal's reader is never
    // held back. `look_again` runs, outside the stream's lock, when a reader
    // held back may read again; it must not block.
    static std::shared_ptr<TerminalStream> create(std::shared_ptr<TerminalSink> sink,
                                                  std::shared_ptr<std::atomic<bool>> ended,
                                                  std::function<void()> look_again);
    TerminalStream(std::shared_ptr<TerminalSink> sink, std::shared_ptr<std::atomic<bool>> ended,
                   std::function<void()> look_again);

    // Reader: keeps the bytes for a later page and sends them to the current
    // one, if it is still there.
    void output(std::span<const std::uint8_t> bytes);
    // Reader, before each read: false once the page holds kHighWatermark or
    // more unacknowledged bytes, and from then on until it holds kLowWatermark
    // or less, the page has gone, or the terminal ends.
    bool room();
    // An exit or an error, for the current page.
    void send(const TerminalEvent& event);
    // The page the messages go to now.
    std::shared_ptr<TerminalSink> sink();
    // A new page: the recent output replayed, then all that follows. The page
    // it had, if still there, is told that another took it.
    void take_up(std::shared_ptr<TerminalSink> sink);
    // The program ended: the reader is no longer held back, so what the
    // program left in the terminal (its buffer at most) goes out.
    void finish();
    // Tells a reader held back to look at the terminal's state again.
    void wake();

private:
    bool delivering() const;
    void listen();

    std::mutex mutex_;
    const std::function<void()> look_again_;
    std::shared_ptr<TerminalSink> sink_;
    // Cleared when the sink refused a message.
    bool sink_open_ = true;
    const std::shared_ptr<std::atomic<bool>> ended_;
    bool finished_ = false;
    bool held_back_ = false;
    // The latest output, up to twice kReplayBytes before the oldest is dropped.
    std::string recent_;
    bool dropped_ = false;
};

}  // namespace kestrova::terminals
