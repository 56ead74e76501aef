#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/child_subreaper.hpp"
#include "platform/process_tree.hpp"
#include "temp_home.hpp"
#include "tests/support/proc_table.hpp"
#include "tests/support/wait_until.hpp"

namespace kp = kestrova::platform;

namespace {

std::string read_all(kp::Fd& fd) {
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

std::string read_line(kp::Fd& fd) {
    std::string line;
    char c;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// Gone, or a zombie waiting for whoever adopted it: either way not running.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

kp::ProcessSpec shell(const std::string& script) {
    kp::ProcessSpec launch;
    launch.argv = {"sh", "-c", script};
    return launch;
}

}  // namespace

TEST(Process, RunsWithFolderEnvironmentAndPipes) {
    TempHome home;
    home.set("KESTROVA_DROPPED", "x");
    auto launch = shell("printf '%s|%s|%s' \"$PWD\" \"$KESTROVA_SET\" \"${KESTROVA_DROPPED-none}\"; echo oops >&2");
    launch.cwd = home.root();
    launch.env_set = {{"KESTROVA_SET", "a b"}};
    launch.env_remove = {"KESTROVA_DROPPED"};
    launch.stdout_mode = kp::Stdio::pipe;
    launch.stderr_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    EXPECT_EQ(read_all(child.stdout_fd()), home.root().string() + "|a b|none");
    EXPECT_EQ(read_all(child.stderr_fd()), "oops\n");
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Process, StdinPipeReachesTheChild) {
    kp::ProcessSpec launch;
    launch.argv = {"cat"};
    launch.stdin_mode = kp::Stdio::pipe;
    launch.stdout_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    ASSERT_EQ(::write(child.stdin_fd().get(), "hello", 5), 5);
    child.stdin_fd().reset();
    EXPECT_EQ(read_all(child.stdout_fd()), "hello");
    child.wait();
}

TEST(Process, ChildLeadsItsOwnSessionAndGroup) {
    auto launch = shell("read x");
    launch.stdin_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    EXPECT_EQ(::getsid(child.pid()), child.pid());
    child.stdin_fd().reset();
    child.wait();
}

TEST(Process, MissingProgramAndFolderFailToStart) {
    kp::ProcessSpec missing;
    missing.argv = {"kestrova-no-such-program"};
    EXPECT_THROW(kp::spawn_process(missing), std::system_error);

    // The child's PATH decides where a bare name is found.
    kp::ProcessSpec no_path;
    no_path.argv = {"sh"};
    no_path.env_set = {{"PATH", "/nonexistent"}};
    EXPECT_THROW(kp::spawn_process(no_path), std::system_error);

    auto bad_cwd = shell("true");
    bad_cwd.cwd = "/nonexistent/folder";
    EXPECT_THROW(kp::spawn_process(bad_cwd), std::system_error);
}

TEST(ProcessTree, KillEndsGroupAndEscapedDescendants) {
    // Two sleeps in the child's group, one in a session of its own.
    auto launch = shell("sleep 100 & sleep 100 & setsid sleep 100 & echo ready; wait");
    launch.stdout_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    ASSERT_EQ(read_line(child.stdout_fd()), "ready");
    const auto tree = kp::process_descendants(child.pid());
    ASSERT_EQ(tree.size(), 3u);

    kp::taskkill_process_tree(child);

    EXPECT_TRUE(child.reaped());
    EXPECT_FALSE(running(child.pid()));
    for (pid_t pid : tree) EXPECT_FALSE(running(pid)) << pid;
}

TEST(ProcessTree, StopWaitsForAVoluntaryExit) {
    kp::ProcessSpec launch;
    launch.argv = {"cat"};
    launch.stdin_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    child.stdin_fd().reset();  // cat ends on its own
    kp::stop_child_process(child, {20, std::chrono::milliseconds(250)});
    auto status = child.try_wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
}

TEST(ProcessTree, StopIsBoundedForAChildIgnoringTerm) {
    auto launch = shell("trap '' TERM; echo ready; while :; do sleep 1; done");
    launch.stdout_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    ASSERT_EQ(read_line(child.stdout_fd()), "ready");
    const auto started = std::chrono::steady_clock::now();
    kp::stop_child_process(child, {2, std::chrono::milliseconds(10)});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    auto status = child.try_wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

TEST(ProcessTree, ForgottenChildIsKilledAndReaped) {
    pid_t pid;
    {
        auto launch = shell("sleep 100");
        auto child = kp::spawn_process(launch);
        pid = child.pid();
    }
    // Reaped by us: no zombie, not even an entry.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

// The program as its launches' child subreaper: what a launch's subshell
// leaves in a session of its own is handed to the program, still ends with
// the launch's tree, and is reaped.
class AdoptedProcesses : public ::testing::Test {
protected:
    void SetUp() override { kp::child_subreaper_start(); }
    // A sleep of a length no other test runs, to find it by its command line.
    std::string sleeper(int which) const {
        return "sleep " + std::to_string(800'000 + (::getpid() % 10'000) * 10 + which);
    }
    // Waits until the process is gone, not even a zombie left unreaped.
    static bool reaped(pid_t pid) {
        return kestrova::test_support::wait_until([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
    }
};

TEST_F(AdoptedProcesses, EndWithTheTreeOfTheirLaunchAlsoOnceItEndedAndAreReaped) {
    for (const bool launch_ended : {false, true}) {
        SCOPED_TRACE(launch_ended ? "launch ended" : "launch running");
        const std::string left = sleeper(launch_ended);
        auto child = kp::spawn_process(shell("(setsid " + left + " &)" + (launch_ended ? "" : "; exec sleep 1000")));
        ASSERT_TRUE(kestrova::testing::processes_running_become(left, true));
        const pid_t adopted = kestrova::testing::processes_running(left).front();
        if (launch_ended) child.wait();

        kp::taskkill_process_tree(child);
        EXPECT_TRUE(kestrova::testing::processes_running(left).empty());
        EXPECT_TRUE(reaped(adopted));
    }
}

TEST_F(AdoptedProcesses, TheReaperLeavesTheProgramsOwnChildrenToTheirOwners) {
    std::vector<kp::ChildProcess> children;
    for (int i = 0; i < 20; ++i) children.push_back(kp::spawn_process(shell("exit " + std::to_string(i))));
    for (int i = 0; i < 20; ++i) {
        const int status = children[i].wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == i) << i;
    }
}
