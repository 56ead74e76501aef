// The walk of /proc that every tree kill makes, when the listing fails partway.
#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/proc_scan.hpp"

namespace {

// How many more directory entries this program may read before every read
// fails as a failing disk would; negative: no failure.
std::atomic<int> entries_before_failure{-1};

}  // namespace

// Stands in for the C library's readdir in this test program (the standard
// library's directory walk calls it), to make the listing fail on demand.
extern "C" dirent* readdir(DIR* dir) {
    static auto* const real = reinterpret_cast<dirent* (*)(DIR*)>(dlsym(RTLD_NEXT, "readdir"));
    const int left = entries_before_failure.load();
    if (left == 0) {
        errno = EIO;
        return nullptr;
    }
    if (left > 0) entries_before_failure = left - 1;
    return real(dir);
}

namespace kestrova::platform {
namespace {

// A terminal's close kills its tree with the terminal table held: a throw
// from the walk would leave that table poisoned.
TEST(ProcScan, AListingThatFailsPartwayEndsTheWalkWithWhatItRead) {
    const std::size_t whole = all_processes().size();
    ASSERT_GT(whole, 0u);
    entries_before_failure = 10;
    std::vector<ProcEntry> partial;
    EXPECT_NO_THROW(partial = all_processes());
    const bool failed = entries_before_failure == 0;
    entries_before_failure = -1;
    ASSERT_TRUE(failed) << "the listing never reached the failure";
    EXPECT_LT(partial.size(), whole);
}

}  // namespace
}  // namespace kestrova::platform
