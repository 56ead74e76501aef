#pragma once

#include <memory>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// Ending adapters: one session's, or all of them at exit. A process is only
// ever waited for on a thread of its own, never under the Coordinator lock.
namespace kestrova::orchestrator {

// Hands the process to a thread that stops it (adapter_process_stop); returns
// at once. When no thread can start, its tree is killed and reaped here.
void adapter_process_release(Coordinator& coordinator, std::unique_ptr<platform::ChildProcess> child);

// Sends "close" (a failure is ignored), releases the adapter process and
// empties the token, so what the old adapter still reports is dropped.
void session_adapter_close(CoordinatorLock& lock, CoordinatedSession& session);

// Forgets all work in progress; with `close` also closes the adapter. The
// conversation, account, card snapshot and state stay (the caller sets the state).
void session_work_reset(CoordinatorLock& lock, CoordinatedSession& session, bool close);

// At program exit: tells every adapter to close, ends every adapter process
// and its process group, and returns when they are gone. The session records
// stay; no adapter starts and no event leaves afterwards.
void coordinator_shutdown(Coordinator& coordinator);

}  // namespace kestrova::orchestrator
