#pragma once

#include <cstdint>

namespace kestrova {

// Milliseconds since the Unix epoch by the system clock; 0 when the clock
// reads before the epoch.
std::uint64_t unix_time_ms();

}  // namespace kestrova
