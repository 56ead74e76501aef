#pragma once

#include <future>
#include <system_error>

namespace kestrova {

// `work(args...)` on a thread of its own, or, where the system lets no thread
// start, run when its result is asked for. (std::async's default policy falls
// back so only for some of the reasons a thread cannot start.) Only for work
// that may just as well run later on the asking thread.
template <class Work, class... Args>
auto async_or_deferred(const Work& work, const Args&... args) {
    try {
        return std::async(std::launch::async, work, args...);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, work, args...);
    }
}

}  // namespace kestrova
