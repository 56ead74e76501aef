#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

#include "platform/process.hpp"

namespace kestrova::platform {

// Every live process below `root` (children, their children, ...), found by
// walking /proc; `root` itself is not listed.
std::vector<pid_t> process_descendants(pid_t root);

// Ends the child and everything its launch started, whatever left its
// session or group: its reaper kills its whole subtree. Returns once the
// child is reaped and the rest has ended.
void taskkill_process_tree(ChildProcess& child);

// How long a stop waits for the child to end by itself.
struct StopTiming {
    int checks = 20;
    std::chrono::milliseconds interval{50};
};

// Waits for the child to end by itself within the timing's bound, otherwise
// kills its tree. Either way the child is reaped when this returns.
void stop_child_process(ChildProcess& child, StopTiming timing = {});

// What a child told to end as the program exits gets, at most: `usual` when
// it is shorter. The whole exit stays within a couple of seconds however
// many kinds of children wait for it.
inline constexpr StopTiming kExitStopTiming{10, std::chrono::milliseconds(50)};
inline StopTiming exit_stop_timing(StopTiming usual) {
    return usual.interval * usual.checks < kExitStopTiming.interval * kExitStopTiming.checks ? usual : kExitStopTiming;
}

}  // namespace kestrova::platform
