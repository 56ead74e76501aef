/*
 * Reads the system clock in milliseconds, clamping negative readings because the unsigned result
 * would otherwise wrap to a huge number.
 */
#include "base/unix_time.hpp"

#include <chrono>

namespace kestrova {

std::uint64_t unix_time_ms() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace kestrova
