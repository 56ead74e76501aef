#pragma once

#include <signal.h>

#include <functional>

// What the single-instance listener needs of the ending signals (see
// program_ending_on_signals).
namespace kestrova::platform {

// Runs `answer` unless the program is marked ending or an ending signal sent
// to it waits to be taken; none is taken while `answer` runs. Whether it
// ran. On a thread that holds the ending signals back.
bool unless_program_ending(const std::function<void()>& answer);

// SIGINT and SIGTERM, which the program's threads hold back.
sigset_t ending_signals();

}  // namespace kestrova::platform
