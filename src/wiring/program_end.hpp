#pragma once

#include "app/app_handle.hpp"

namespace kestrova::wiring {

// After the exit clean-up and the wait for the task commands: whether a
// thread of the program may still run (`tasks_ended` false, or a thread
// group's thread still there). Such a thread may still use what the end of
// the program destroys.
bool program_threads_left(bool tasks_ended);

// Waits for the workspace or board save under way and refuses every later
// one: the data folders' last write has landed before the process ends or is
// replaced, and the next program, which waits for them, finds it.
void data_writes_close(const app::AppHandle& app);

// Ends the program at once, with status 0 and without destroying anything: a
// save under way is finished first, and none begins after it.
[[noreturn]] void program_end_now(const app::AppHandle& app);

}  // namespace kestrova::wiring
