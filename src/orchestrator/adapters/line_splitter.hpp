#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Splits an adapter's byte stream into lines. A line longer than the cap is
// never held whole: its first bytes are kept and the rest is skipped as it
// arrives, so a runaway adapter cannot grow the back end's memory.
namespace kestrova::orchestrator {

struct StreamLine {
    std::string text;       // without "\n" and a "\r" before it; at most cap + 1 bytes
    bool overlong = false;  // the line had more than cap bytes; `text` holds only its start
};

class LineSplitter {
public:
    explicit LineSplitter(std::size_t cap) : cap_(cap) {}

    // Hands every line completed by `bytes` to `on_line`, in order, until it
    // returns false; returns false then.
    bool feed(std::string_view bytes, const std::function<bool(StreamLine&&)>& on_line);
    // The text after the last line feed, when the stream ended inside a line.
    std::optional<StreamLine> finish();

private:
    StreamLine take();

    std::size_t cap_;
    std::string held_;
    bool dropped_ = false;
};

}  // namespace kestrova::orchestrator
