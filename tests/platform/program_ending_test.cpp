// What the program's ending signals leave to the children that libraries
// start: with the signals taken over as the program does, GLib's spawns
// from a thread that holds the two back start with neither held back,
// whether GLib forks or goes through posix_spawn.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/single_instance.hpp"

namespace kestrova::platform {
namespace {

// The signals the child held back, as /proc/self/status shows them to it.
unsigned long long child_held(GSubprocessFlags flags, bool hand_a_descriptor) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(GSubprocessFlags(flags | G_SUBPROCESS_FLAGS_STDOUT_PIPE));
    if (hand_a_descriptor) {
        int ends[2];
        if (::pipe(ends) != 0) return ~0ull;
        ::close(ends[1]);
        g_subprocess_launcher_take_fd(launcher, ends[0], 3);
    }
    GSubprocess* child =
        g_subprocess_launcher_spawn(launcher, nullptr, "sed", "-n", "s/^SigBlk:\\s*//p", "/proc/self/status", nullptr);
    g_object_unref(launcher);
    if (!child) return ~0ull;
    char* out = nullptr;
    g_subprocess_communicate_utf8(child, nullptr, nullptr, &out, nullptr, nullptr);
    g_object_unref(child);
    const unsigned long long held = out ? std::stoull(out, nullptr, 16) : ~0ull;
    g_free(out);
    return held;
}

TEST(ProgramEndingSignals, AChildStartedThroughGLibHoldsNeitherBack) {
    constexpr unsigned long long ending = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    const struct {
        const char* path;
        GSubprocessFlags flags;
        bool hand_a_descriptor;
    } rows[] = {
        {"fork", G_SUBPROCESS_FLAGS_NONE, false},
        // Descriptors kept and one handed over, as WebKit starts its helpers.
        {"posix_spawn", G_SUBPROCESS_FLAGS_INHERIT_FDS, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        unsigned long long held = ~0ull;
        std::thread([&] {
            program_ending_on_signals();
            program_ending_signals_hold();
            held = child_held(row.flags, row.hand_a_descriptor);
        }).join();
        EXPECT_NE(held, ~0ull) << "the child did not run";
        EXPECT_EQ(held & ending, 0u);
    }
}

}  // namespace
}  // namespace kestrova::platform
