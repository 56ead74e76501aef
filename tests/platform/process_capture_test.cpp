// Children run to their end with both outputs captured, and cut off with
// their whole tree when a limit passes.
#include "platform/process_capture.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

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

TEST(ProcessCaptureTest, AProgramThatIsMissingThrows) {
    ProcessSpec launch;
    launch.argv = {"/nao/existe"};
    EXPECT_THROW(run_captured(launch), std::system_error);
}

}  // namespace
}  // namespace kestrova::platform
