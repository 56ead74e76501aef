#pragma once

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

}  // namespace kestrova::platform::reaper
