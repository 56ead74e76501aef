/*
 * Keeps one process-wide set of child pids behind a mutex that callers lock through the gate.
 * Adding and looking up rely on the caller's lock, while forgetting and waiting lock for
 * themselves and so must be called without the gate.
 */
#include "platform/linux/own_children.hpp"

#include <condition_variable>
#include <cstdint>
#include <set>

namespace kestrova::platform {

namespace {

struct OwnChildren {
    std::mutex mutex;
    std::set<pid_t> pids;
    std::uint64_t added = 0;
    std::condition_variable changed;
};

OwnChildren& own_children() {
    static OwnChildren* children = new OwnChildren;  // outlives every thread that waits
    return *children;
}

}  // namespace

std::unique_lock<std::mutex> own_children_gate() { return std::unique_lock(own_children().mutex); }

void own_child_add(pid_t pid) {
    auto& children = own_children();
    children.pids.insert(pid);
    ++children.added;
    children.changed.notify_all();
}

bool own_child(pid_t pid) { return own_children().pids.contains(pid); }

void own_child_forget(pid_t pid) {
    auto gate = own_children_gate();
    own_children().pids.erase(pid);
}

void own_children_wait(std::chrono::milliseconds limit) {
    auto& children = own_children();
    std::unique_lock gate(children.mutex);
    // Compares a count, not the set, so a pid added and forgotten again before this thread wakes
    // still ends the wait.
    const std::uint64_t before = children.added;
    children.changed.wait_for(gate, limit, [&] { return children.added != before; });
}

}  // namespace kestrova::platform
