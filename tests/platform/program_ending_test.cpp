// What the program's ending signals leave to the children that libraries
// start: with the signals taken over as the program does, GLib's spawns
// from a thread that holds the two back start with neither held back,
// whether GLib forks or goes through posix_spawn.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "tests/support/test_paths.hpp"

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

// Every way the C library starts a program, in a program that holds the two
// back from its start (exec_paths): from a forked child that kept the mask it
// was forked with, through posix_spawn, system() and popen(), and from a
// library's initialiser run before the program's own. The started program holds neither back, but for
// a caller that gave posix_spawn a mask of its own: that mask is kept.
TEST(ProgramEndingSignals, AChildStartedAnyWayHoldsNeitherBackButTheMaskItsCallerGave) {
    constexpr unsigned long long sigint = 1ull << (SIGINT - 1);
    const struct {
        const char* way;
        unsigned long long held;
    } rows[] = {
        {"execl", 0},
        {"execlp", 0},
        {"execle", 0},
        {"execv", 0},
        {"execvp", 0},
        {"execve", 0},
        {"execvpe", 0},
        {"fexecve", 0},
        {"execveat", 0},
        {"posix_spawn", 0},
        {"posix_spawn, its own mask holding SIGINT", sigint},
        {"system", 0},
        {"popen", 0},
        {"early", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.way);
        ProcessSpec launch;
        launch.argv = {test_support::exec_paths().string(), row.way};
        launch.stdout_mode = Stdio::pipe;
        ChildProcess child = spawn_process(launch);
        std::string out;
        char buffer[256];
        for (ssize_t n; (n = ::read(child.stdout_fd().get(), buffer, sizeof buffer)) > 0;) out.append(buffer, n);
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        ASSERT_FALSE(out.empty()) << "the child did not run";
        constexpr unsigned long long ending = sigint | (1ull << (SIGTERM - 1));
        EXPECT_EQ(std::stoull(out, nullptr, 16) & ending, row.held) << out;
    }
}

}  // namespace
}  // namespace kestrova::platform
