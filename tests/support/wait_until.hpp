#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrova::test_support {

// Waits, at most `bound`, until `done` holds; whether it came. The default is
// generous: the tests wait on real processes on busy machines.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kestrova::test_support
