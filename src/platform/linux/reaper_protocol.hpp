#pragma once

#include <sys/resource.h>

#include <cstdint>

// What the program and a launch's reaper (kestrova-reaper) say to each other
// over their socket pair. The reaper sends fixed records; the program sends
// one byte to have the launch ended. The program's end closing (also when it
// dies, SIGKILL included) ends the launch too.
namespace kestrova::platform::reaper {

enum class Kind : std::int32_t {
    started = 1,  // value: the launched program's pid
    failed = 2,   // value: errno of its exec; the reaper then exits
    exited = 3,   // value: its wait status as waitpid gives it
};

struct Record {
    Kind kind;
    std::int32_t value;
};

inline constexpr char kEndRequest = 'k';

// The program's name beside the kestrova executable.
inline constexpr const char* kProgramName = "kestrova-reaper";

// Every process of a launch carries a mark it cannot take off: a hard limit
// of kMarkResource (file locks, which Linux no longer enforces) below the
// program's own. An unprivileged process can lower a hard limit, never raise
// it, so what a dead reaper leaves to the program is told apart from the
// program's other children, which carry the program's own limit.
inline constexpr auto kMarkResource = RLIMIT_LOCKS;
// How far below the program's limit: what a detached launch leaves, and a
// contained launch (whatever is further below is contained too).
inline constexpr rlim_t kDetachedMark = 1;
inline constexpr rlim_t kContainedMark = 2;

}  // namespace kestrova::platform::reaper
