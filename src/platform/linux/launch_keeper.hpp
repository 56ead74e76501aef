#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

// The program's side of its launches' reapers, held by one thread that lives
// as long as the program. That thread starts every reaper, so the death
// signal a reaper asks for (which comes when the thread that started it
// ends) comes only at the program's death. It watches each reaper: the
// program is the child subreaper of last resort, and what a reaper that was
// killed, or that does not answer, leaves to it is ended there.
namespace kestrova::platform {

struct KeptReaper {
    pid_t pid = -1;
    std::uint64_t id = 0;  // the reaper's name with the keeper
};

// Runs `spawn` (posix_spawn's result: 0 or an errno, the pid set) on the
// keeper's thread and watches the reaper it started. 0 or that errno.
int keeper_spawn(const std::function<int(pid_t&)>& spawn, KeptReaper& started);

// The reaper was asked to end its launch. One found stopped, or still there
// after a bound, is killed and what it leaves is ended.
void keeper_end_asked(std::uint64_t id);

// The program waits for the reaper's word that the launch started: one found
// stopped meanwhile, or silent for a long bound, is killed (the start fails)
// unless keeper_answered comes first.
void keeper_start_awaited(std::uint64_t id);
void keeper_answered(std::uint64_t id);

// Its owner reaped the reaper, whose wait status this is: what a reaper that
// was killed left is ended before this returns.
void keeper_reaped(std::uint64_t id, int status);

// A detached launch's reaper, let go while it still holds what the launch
// left, is reaped by the keeper once it ends.
void keeper_let_go(std::uint64_t id);

}  // namespace kestrova::platform
