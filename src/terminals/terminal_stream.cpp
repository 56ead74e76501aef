#include "terminals/terminal_stream.hpp"

#include <algorithm>
#include <utility>

namespace kestrova::terminals {

namespace {

// A full reset first, so a page that still shows the terminal's old screen
// starts clean.
constexpr std::string_view kReplayReset =
    "\x1b"
    "c";
// Where a replay that lost its oldest bytes starts: past the first line break,
// so it never begins inside a line, an escape sequence or a character.
constexpr std::size_t kReplayAlignWindow = 4096;

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

std::string_view replay_of(std::string_view recent, bool dropped) {
    if (recent.size() > kReplayBytes) {
        recent.remove_prefix(recent.size() - kReplayBytes);
        dropped = true;
    }
    if (!dropped) return recent;
    const std::size_t line = recent.substr(0, kReplayAlignWindow).find('\n');
    if (line != std::string_view::npos) return recent.substr(line + 1);
    std::size_t first = 0;
    while (first < recent.size() && utf8_continuation(recent[first])) ++first;
    return recent.substr(first);
}

}  // namespace

std::shared_ptr<TerminalStream> TerminalStream::create(std::shared_ptr<TerminalSink> sink,
                                                       std::shared_ptr<std::atomic<bool>> ended,
                                                       std::function<void()> look_again) {
    auto stream = std::make_shared<TerminalStream>(std::move(sink), std::move(ended), std::move(look_again));
    std::lock_guard lock(stream->mutex_);
    stream->listen();
    return stream;
}

TerminalStream::TerminalStream(std::shared_ptr<TerminalSink> sink, std::shared_ptr<std::atomic<bool>> ended,
                               std::function<void()> look_again)
    : look_again_(std::move(look_again)), sink_(std::move(sink)), ended_(std::move(ended)) {}

void TerminalStream::listen() {
    sink_->on_change([weak = weak_from_this()] {
        if (auto stream = weak.lock()) stream->wake();
    });
}

bool TerminalStream::delivering() const { return sink_open_ && sink_->delivers(); }

void TerminalStream::output(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    recent_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (recent_.size() > 2 * kReplayBytes) {
        recent_.erase(0, recent_.size() - kReplayBytes);
        dropped_ = true;
    }
    // A page that has gone misses it; the page that takes the terminal up
    // next sees it in the replay.
    if (delivering() && !sink_->send(TerminalOutput{bytes})) sink_open_ = false;
}

bool TerminalStream::room() {
    std::lock_guard lock(mutex_);
    const std::uint64_t limit = held_back_ ? kLowWatermark : kHighWatermark - 1;
    held_back_ = !(finished_ || *ended_ || !delivering() || sink_->unacknowledged() <= limit);
    return !held_back_;
}

void TerminalStream::send(const TerminalEvent& event) {
    std::lock_guard lock(mutex_);
    if (delivering() && !sink_->send(event)) sink_open_ = false;
}

std::shared_ptr<TerminalSink> TerminalStream::sink() {
    std::lock_guard lock(mutex_);
    return sink_;
}

void TerminalStream::take_up(std::shared_ptr<TerminalSink> sink) {
    std::shared_ptr<TerminalSink> previous;
    {
        std::lock_guard lock(mutex_);
        // A page still there is told why nothing more comes to it.
        if (sink_ != sink && delivering()) (void)sink_->send(TerminalTaken{});
        previous = std::exchange(sink_, sink);
        sink_open_ = true;
        listen();
        const std::string_view replay = replay_of(recent_, dropped_);
        if (!replay.empty()) {
            std::string bytes(kReplayReset);
            bytes += replay;
            if (!sink_->send(TerminalOutput{{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}}))
                sink_open_ = false;
        }
    }
    wake();
    if (previous != sink) previous->on_change(nullptr);
}

void TerminalStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake();
}

void TerminalStream::wake() {
    // A reader that is not held back looks again before its next read anyway;
    // room() and this check share the lock, so no change falls between them.
    bool held_back = false;
    {
        std::lock_guard lock(mutex_);
        held_back = held_back_;
    }
    if (held_back) look_again_();
}

}  // namespace kestrova::terminals
