#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>

// The children the program started and waits for itself (ChildProcess,
// PtyChild): the reaper of adopted processes never takes their exit status.
namespace kestrova::platform {

// Held from before a child is started until it is registered, and by the
// reaper while it reaps, so the reaper never sees a child of ours unregistered.
std::unique_lock<std::mutex> own_children_gate();

// Both with the gate held.
void own_child_add(pid_t pid);
bool own_child(pid_t pid);

// After its owner reaped it.
void own_child_forget(pid_t pid);

// Waits until a child is added, or `limit` passes.
void own_children_wait(std::chrono::milliseconds limit);

}  // namespace kestrova::platform
