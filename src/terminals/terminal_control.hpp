#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminals/terminals.hpp"

namespace kestrova::terminals {

// How long terminal_close waits for the program to be confirmed gone.
struct CloseTiming {
    std::chrono::milliseconds confirm{5000};
};

// Kills the instance's terminal and waits until its waiter has removed it
// (or a new terminal took the id). Nothing to do for an unknown id. Throws
// TerminalFailure.
void terminal_close_wait(Terminals& terminals, const std::string& id, CloseTiming timing = {});

// Resizes to the clamped size (rows 1..250, columns 2..500). Throws
// TerminalFailure.
void terminal_resize_body(Terminals& terminals, const std::string& id, std::uint16_t cols, std::uint16_t rows);

// The id's running terminal is taken up by `sink`, the newest page that asks:
// resized to its size, its recent output replayed, then all that follows; a
// page that still showed it is told another took it. False when the id has no
// terminal; throws TerminalFailure while it is being closed.
bool terminal_take_up(Terminals& terminals, const std::string& id, std::uint16_t cols, std::uint16_t rows,
                      std::shared_ptr<TerminalSink> sink);

// The ids of every running terminal that has not been killed. Throws
// TerminalFailure.
std::vector<std::string> terminal_running(Terminals& terminals);

// The user's home folder (USERPROFILE, else HOME), or "." when unset or empty.
std::string default_directory();

}  // namespace kestrova::terminals
