#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/process.hpp"
#include "terminals/terminal_event.hpp"
#include "terminals/terminals.hpp"

namespace kestrova::terminals {

// What a terminal hands to its spawn: a callback that sees every output chunk
// (one that can switch accounts), the two flags its session then uses, and
// what runs once its program has ended, unless another took its place.
struct TerminalWatch {
    std::function<void(std::span<const std::uint8_t>)> on_output;
    std::shared_ptr<std::atomic<bool>> replaced;
    EndedFlag ended;
    std::function<void()> on_end;
};

// Rows 1..250 and columns 2..500; 0 becomes the smallest.
platform::PtySize terminal_size_clamp(std::uint16_t cols, std::uint16_t rows);

// Opens a terminal of the clamped size, starts the invocation on it, hands it
// to the table's loop and records the session under `id`.
// Throws TerminalFailure; on failure nothing runs and nothing is recorded.
void terminal_spawn(const std::shared_ptr<Terminals>& terminals, const std::string& id,
                    const platform::ProcessSpec& invocation, std::uint16_t cols, std::uint16_t rows,
                    std::shared_ptr<TerminalSink> sink, std::optional<TerminalWatch> watch = std::nullopt);

// Kills the session's process tree once: a second call does nothing. The
// caller holds the table's lock. An error text when the kill failed (the
// session then counts as not killed).
std::optional<std::string> terminal_kill_child(TerminalSession& session);

}  // namespace kestrova::terminals
