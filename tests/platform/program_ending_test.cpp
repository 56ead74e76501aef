// What the program's ending signals leave to the children started from it:
// with the signals taken as the program takes them (child_roads), a child
// started by any road, from any thread, holds back nothing and ignores
// neither, also when the program itself was started with both held back and
// ignored; and a child forked by a library is ended by a signal that comes
// before its exec, as it would be without the program, which is not told.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "tests/support/proc_table.hpp"
#include "tests/support/test_paths.hpp"

namespace kestrova::platform {
namespace {

// What the helper printed, and how it ended.
struct HelperRun {
    std::string out;
    int status = -1;
};

HelperRun child_roads(std::vector<std::string> args) {
    ProcessSpec launch;
    launch.argv = {test_support::child_roads().string()};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.stdout_mode = Stdio::pipe;
    ChildProcess child = spawn_process(launch);
    HelperRun run;
    char buffer[256];
    for (ssize_t n; (n = ::read(child.stdout_fd().get(), buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
    run.status = child.wait();
    return run;
}

TEST(ProgramEndingSignals, AChildStartedByAnyRoadFromAnyThreadHoldsBackNothingAndIgnoresNeither) {
    const char* const roads[] = {"fork, then exec",           "posix_spawn",      "system", "popen", "GLib, forking",
                                 "GLib, through posix_spawn", "the process layer"};
    const struct {
        const char* name;
        std::vector<std::string> before_road;
        const char* thread;
    } froms[] = {
        {"the main thread", {}, "main"},
        {"a thread of its own", {}, "thread"},
        {"a program started with both held back and ignored", {"--held"}, "main"},
    };
    for (const char* road : roads)
        for (const auto& from : froms) {
            SCOPED_TRACE(::testing::Message() << road << ", from " << from.name);
            std::vector<std::string> args = from.before_road;
            args.insert(args.end(), {road, from.thread});
            const HelperRun run = child_roads(args);
            ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
            EXPECT_EQ(testing::status_signals(run.out, "SigBlk"), 0u) << run.out;
            // Of what is ignored, only the ending signals are the program's
            // to leave: glibc's posix_spawn ignores its own two in the child.
            EXPECT_EQ(testing::status_signals(run.out, "SigIgn").value_or(~0ull) & testing::kEndingSignals, 0u)
                << run.out;
        }
}

TEST(ProgramEndingSignals, AForkedChildSignalledBeforeItsExecEndsAsWithoutTheProgramWhichIsNotTold) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(signal));
        const HelperRun run = child_roads({"--signalled-before-exec", signal == SIGINT ? "SIGINT" : "SIGTERM"});
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
        EXPECT_EQ(run.out, std::to_string(signal) + " running\n");
    }
}

}  // namespace
}  // namespace kestrova::platform
