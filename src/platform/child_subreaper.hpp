#pragma once

// The program as its launches' child subreaper: a process whose parent ends
// is handed to the program instead of the system's first process, so a tree
// kill still finds it by its launch's mark (`(setsid cmd &)` typed in a
// terminal leaves nothing behind when the terminal closes). What is handed
// over and ends on its own is reaped by a thread of the program; children it
// waits for itself are never touched.
namespace kestrova::platform {

// Once, at start-up, before any other thread starts. Idempotent.
void child_subreaper_start();

}  // namespace kestrova::platform
