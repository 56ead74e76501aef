#pragma once

#include "app/app_handle.hpp"

namespace kestrova::wiring {

// After the exit clean-up and the wait for the task commands: whether a
// thread of the program may still run (`tasks_ended` false, or a thread
// group's thread still there). Such a thread may still use what the end of
// the program destroys.
bool program_threads_left(bool tasks_ended);

// Ends the program at once, with status 0 and without destroying anything: a
// save under way is finished first, and none begins after it.
[[noreturn]] void program_end_now(const app::AppHandle& app);

}  // namespace kestrova::wiring
