#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrova::test_support {

// The one bound of a test's wait for a condition or for the next thing the
// program says. Generous: the tests wait on real processes on busy machines,
// and only what never comes runs it out.
inline constexpr std::chrono::seconds kWaitBound{60};

// Waits, at most `bound`, until `done` holds; whether it came.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = kWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kestrova::test_support
