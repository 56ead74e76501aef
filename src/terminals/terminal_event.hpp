#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>

// The messages of a terminal's channel to the page.
namespace kestrova::terminals {

// Output bytes exactly as read; they travel as one binary message.
struct TerminalOutput {
    std::span<const std::uint8_t> bytes;
};
struct TerminalExit {
    std::uint32_t code = 0;
};
struct TerminalError {
    std::string message;
};
// Another page took the running terminal up: nothing more comes to this one.
struct TerminalTaken {};

using TerminalEvent = std::variant<TerminalOutput, TerminalExit, TerminalError, TerminalTaken>;

// {"type":"exit","code":N}, {"type":"error","message":..} and {"type":"taken"},
// "type" first.
std::string terminal_event_json(const TerminalExit& exit);
std::string terminal_event_json(const TerminalError& error);
std::string terminal_event_json(const TerminalTaken& taken);

// Where a terminal's messages go. Thread-safe, and it never blocks: the one
// loop that serves every terminal sends, and so may other threads. A sink
// without flow control takes everything at once.
class TerminalSink {
public:
    virtual ~TerminalSink() = default;
    // Whether the page still takes the terminal's messages.
    virtual bool send(const TerminalEvent& event) = 0;
    // Output bytes sent that the page has not acknowledged yet.
    virtual std::uint64_t unacknowledged() const { return 0; }
    // False once the page has gone.
    virtual bool delivers() const { return true; }
    // `changed` runs, never inside a send, whenever either of the above may
    // have changed; a later call replaces it.
    virtual void on_change(std::function<void()> changed) { (void)changed; }
};

}  // namespace kestrova::terminals
