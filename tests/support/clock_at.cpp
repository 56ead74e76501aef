// Loaded into `kestrova` (LD_PRELOAD) by the browser tests of a program
// started again after the machine's clock was set back: while
// KESTROVA_TEST_CLOCK_MS is set, the wall clock stands at that many
// milliseconds since the Unix epoch. Every other clock runs as it does. Only
// C functions are used, so any program it is loaded into runs as it would
// without it.
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

extern "C" int clock_gettime(clockid_t clock, struct timespec* at) {
    using ClockGettime = int (*)(clockid_t, struct timespec*);
    const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    const char* fixed = getenv("KESTROVA_TEST_CLOCK_MS");
    if (!fixed || (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE)) return real(clock, at);
    const unsigned long long ms = strtoull(fixed, nullptr, 10);
    at->tv_sec = static_cast<time_t>(ms / 1000);
    at->tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
    return 0;
}
