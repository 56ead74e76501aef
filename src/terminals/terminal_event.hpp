#pragma once

#include <cstdint>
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

using TerminalEvent = std::variant<TerminalOutput, TerminalExit, TerminalError>;

// {"type":"exit","code":N} and {"type":"error","message":..}, "type" first.
std::string terminal_event_json(const TerminalExit& exit);
std::string terminal_event_json(const TerminalError& error);

// Where a terminal's messages go. Thread-safe: the reader, writer and waiter
// threads all send.
class TerminalSink {
public:
    virtual ~TerminalSink() = default;
    // Whether the page still takes the terminal's messages.
    virtual bool send(const TerminalEvent& event) = 0;
};

}  // namespace kestrova::terminals
