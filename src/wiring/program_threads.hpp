#pragma once

#include "base/thread_group.hpp"

namespace kestrova::wiring {

// The threads the set-up steps start for the program's run (the log event
// pump, the attachment sweep), kept as a managed state: the exit stops them
// and waits for them while the front end still lives.
struct ProgramThreads {
    ThreadGroup group;
};

}  // namespace kestrova::wiring
