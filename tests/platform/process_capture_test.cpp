// Children run to their end with both outputs captured, and cut off with
// their whole tree when a limit passes.
#include "platform/process_capture.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/escape_lines.hpp"

namespace kestrova::platform {
namespace {

ProcessSpec shell(const std::string& script) {
    ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", script};
    launch.stdout_mode = Stdio::pipe;
    launch.stderr_mode = Stdio::pipe;
    return launch;
}

TEST(ProcessCaptureTest, BothStreamsAreReadWholeEvenWhenOneFillsItsPipe) {
    const CapturedRun run = run_captured(shell("head -c 300000 /dev/zero | tr '\\0' a >&2; echo fim; exit 3"));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.err.size(), 300000u);
    EXPECT_EQ(run.out, "fim\n");
    EXPECT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    EXPECT_FALSE(exited_zero(run.status));
}

TEST(ProcessCaptureTest, AChildPastItsLimitIsKilledWithWhatItStarted) {
    // The grandchild keeps the pipes open: only killing the tree ends the read.
    const CapturedRun run = run_captured(shell("sleep 600 & sleep 600"), std::chrono::milliseconds(200));
    EXPECT_TRUE(run.timed_out);
    EXPECT_TRUE(WIFSIGNALED(run.status));
}

// However far its limit, a child that stops writing is cut off after the
// silence with its whole tree, with what it wrote before.
TEST(ProcessCaptureTest, AChildSilentForTheSilenceBoundIsKilledWithWhatItStarted) {
    const CapturedRun run = run_captured(shell("echo início; sleep 600 & sleep 600"), std::chrono::minutes(10), {},
                                         nullptr, std::chrono::milliseconds(300));
    EXPECT_TRUE(run.silent);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, "início\n");
    EXPECT_TRUE(WIFSIGNALED(run.status));
}

// A cancel ends the run at once with everything it started, also what left
// its session and environment; a run started after the cancel ends at its start.
TEST(ProcessCaptureTest, ACancelEndsTheRunAndItsWholeTreeAtOnce) {
    const auto line = testing::escape_lines(1'000'000 + (::getpid() % 10'000) * 10).front();
    ProcessSpec launch = shell("");
    launch.argv = {"bash", "-c", line.line + "; echo started; exec sleep 1000"};
    RunCancel cancel;
    std::thread canceller([&] {
        ASSERT_TRUE(testing::escape_survivor_running_becomes(line, true));
        cancel.cancel();
    });
    const CapturedRun run = run_captured(launch, std::nullopt, {}, &cancel);
    canceller.join();
    EXPECT_TRUE(run.cancelled);
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL);
    EXPECT_TRUE(testing::escape_survivors(line).empty());

    const CapturedRun late = run_captured(launch, std::nullopt, {}, &cancel);
    EXPECT_TRUE(late.cancelled);
    EXPECT_TRUE(WIFSIGNALED(late.status));
}

TEST(ProcessCaptureTest, AProgramThatIsMissingThrows) {
    ProcessSpec launch;
    launch.argv = {"/nao/existe"};
    EXPECT_THROW(run_captured(launch), std::system_error);
}

}  // namespace
}  // namespace kestrova::platform
