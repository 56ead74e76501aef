#pragma once

#include <filesystem>

namespace kestrova::app {

// Replaces this process by `program`, started with this process's arguments
// and environment. Every descriptor beyond the standard three is closed, so
// the single-instance lock and the listeners pass to the new program free.
// Returns only by throwing UpdateError.
void relaunch_program(const std::filesystem::path& program);

}  // namespace kestrova::app
