#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process_tree.hpp"
#include "temp_home.hpp"
#include "tests/support/descriptor_copier.hpp"
#include "tests/support/escape_lines.hpp"
#include "tests/support/test_paths.hpp"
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

TEST(Process, WaitStatusesPassThroughTheReaper) {
    std::vector<kp::ChildProcess> children;
    for (int i = 0; i < 20; ++i) children.push_back(kp::spawn_process(shell("exit " + std::to_string(i))));
    for (int i = 0; i < 20; ++i) {
        const int status = children[i].wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == i) << i;
    }
    auto killed = kp::spawn_process(shell("kill -TERM $$"));
    const int status = killed.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(Process, HandedDescriptorsReachTheChildAndNothingElseDoes) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    kp::Fd read_end(fds[0]);
    kp::Fd write_end(fds[1]);
    auto launch = shell("echo handed >&3; ls /proc/self/fd");
    launch.inherited_fds = {write_end.get()};
    launch.stdout_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    write_end.reset();
    EXPECT_EQ(read_all(read_end), "handed\n");
    // 0, 1, 2, the handed 3 and the one ls reads the folder through.
    EXPECT_EQ(read_all(child.stdout_fd()), "0\n1\n2\n3\n4\n");
    child.wait();
}

// What a launch left and what then ended by itself is reaped while the
// launch runs: no zombie piles up below its reaper.
TEST(ProcessTree, WhatALaunchLeftIsReapedOnceItEnds) {
    auto launch = shell("(setsid sh -c 'echo $$' &); exec sleep 1000");
    launch.stdout_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    const pid_t left = std::stoi(read_line(child.stdout_fd()));
    EXPECT_TRUE(kestrova::test_support::wait_until([left] { return ::kill(left, 0) != 0 && errno == ESRCH; }));
}

// Whatever a launch's processes do to their session, group or environment,
// they end with the launch.
class Escapes : public ::testing::Test {
protected:
    // Numbers no other test uses, seven per case.
    std::vector<kestrova::testing::EscapeLine> lines(int which) const {
        return kestrova::testing::escape_lines(2'000'000 + (::getpid() % 10'000) * 100 + which * 10);
    }
};

TEST_F(Escapes, EndWithTheirLaunchEndedOrForgotten) {
    enum class End { killed_running, forgotten_running, forgotten_after_exit };
    const std::pair<End, const char*> ends[] = {{End::killed_running, "killed while running"},
                                                {End::forgotten_running, "forgotten while running"},
                                                {End::forgotten_after_exit, "forgotten after its exit"}};
    int which = 0;
    for (const auto& [end, end_name] : ends) {
        for (const auto& row : lines(which++)) {
            SCOPED_TRACE(std::string(end_name) + ": " + row.name);
            std::optional<kp::ChildProcess> child;
            kp::ProcessSpec launch;
            launch.argv = {"bash", "-c", row.line + (end == End::forgotten_after_exit ? "" : "; exec sleep 1000")};
            child.emplace(kp::spawn_process(launch));
            ASSERT_TRUE(kestrova::testing::escape_survivor_running_becomes(row, true));
            if (end == End::forgotten_after_exit) {
                child->wait();
                // What the launch left keeps running until the launch is let go.
                EXPECT_FALSE(kestrova::testing::escape_survivors(row).empty());
            }
            if (end == End::killed_running) kp::taskkill_process_tree(*child);
            child.reset();
            // Ended before the kill or the forgetting returned.
            EXPECT_TRUE(kestrova::testing::escape_survivors(row).empty());
        }
    }
}

// An IDE or the system's browser, opened by a command that ends at once,
// lives on after that command's launch is let go.
TEST_F(Escapes, ADetachedLaunchLeavesWhatOutlivesItsCommand) {
    const auto row = lines(5).front();
    kp::ProcessSpec launch;
    launch.argv = {"bash", "-c", row.line};
    launch.detached = true;
    std::optional<kp::ChildProcess> child(kp::spawn_process(launch));
    child->wait();
    ASSERT_TRUE(kestrova::testing::escape_survivor_running_becomes(row, true));
    child.reset();
    const auto left = kestrova::testing::escape_survivors(row);
    EXPECT_EQ(left.size(), 1u);
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
}

TEST_F(Escapes, EndWhenTheProgramHoldingTheLaunchDies) {
    int which = 3;
    for (const int sig : {SIGKILL, SIGTERM}) {
        for (const auto& row : lines(which++)) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ": " + row.name);
            kp::ProcessSpec launch;
            launch.argv = {kestrova::test_support::launch_holder().string(), row.line};
            launch.stdout_mode = kp::Stdio::pipe;
            auto holder = kp::spawn_process(launch);
            ASSERT_EQ(read_line(holder.stdout_fd()), "held");
            ASSERT_TRUE(kestrova::testing::escape_survivor_running_becomes(row, true));
            ::kill(holder.pid(), sig);
            EXPECT_TRUE(kestrova::testing::escape_survivor_running_becomes(row, false));
            holder.wait();
        }
    }
}

// A reaper killed or stopped from inside its launch ends nothing: the program
// does. A killed reaper is taken to have ended its launch, which ends at once;
// a stopped one is killed when its launch is ended, and wakes to end it when
// the program dies. Either way the launch's end and the program's death still
// answer, and nothing of the launch is left, the reaper included.
TEST_F(Escapes, EndWithTheirLaunchWhenItsReaperIsKilledOrStopped) {
    namespace kt = kestrova::testing;
    enum class End { ended, program_terminated, program_killed };
    const std::pair<End, const char*> ends[] = {{End::ended, "launch ended"},
                                                {End::program_terminated, "program terminated"},
                                                {End::program_killed, "program killed"}};
    int group = 0;
    for (const auto& fault : kt::reaper_faults()) {
        for (const auto& [end, end_name] : ends) {
            for (const auto& row : kt::escape_lines(7'000'000 + (::getpid() % 10'000) * 100 + group++ * 10)) {
                SCOPED_TRACE(fault.name + ", " + end_name + ": " + row.name);
                const std::string line = row.line + "; exec sleep 1000";
                std::optional<kp::ChildProcess> child;
                kp::ProcessSpec launch;
                launch.argv = {"bash", "-c", line};
                if (end != End::ended) {
                    launch.argv = {kestrova::test_support::launch_holder().string(), line};
                    launch.stdout_mode = kp::Stdio::pipe;
                }
                child.emplace(kp::spawn_process(launch));
                if (end != End::ended) ASSERT_EQ(read_line(child->stdout_fd()), "held");
                ASSERT_TRUE(kt::escape_survivor_running_becomes(row, true));
                const pid_t reaper = kt::escape_reaper(row);
                ASSERT_NE(reaper, 0);
                const auto launch_processes = kp::process_tree_members({reaper});
                ASSERT_TRUE(kt::reaper_fault_done(reaper, fault));
                if (fault.signal == SIGKILL) EXPECT_TRUE(kt::all_ended(launch_processes)) << "at once";
                if (end == End::ended) {
                    kp::taskkill_process_tree(*child);
                    EXPECT_TRUE(child->reaped());
                } else {
                    child->signal(end == End::program_killed ? SIGKILL : SIGTERM);
                    child->wait();
                }
                EXPECT_TRUE(kt::all_ended(launch_processes));
                EXPECT_TRUE(kt::all_ended({reaper}));
            }
        }
    }
}

// No other process of the user's may copy the program's descriptors (a
// reaper's socket among them), which would keep its launches alive past its
// death; one that may anyway (a privileged one) keeps nothing alive either.
TEST_F(Escapes, EndWithTheProgramWhateverCopiedItsDescriptors) {
    namespace kt = kestrova::testing;
    const auto rows = kt::escape_lines(7'000'000 + (::getpid() % 10'000) * 100 + 60);
    for (const bool privileged : {false, true}) {
        if (privileged && !kt::may_trace_anyone()) continue;
        const auto& row = rows[privileged ? 1 : 0];
        SCOPED_TRACE(privileged ? "a privileged copier" : "one of the user's processes");
        // Both run as the user's other processes do, or both with the right.
        const auto wrapper = privileged ? std::vector<std::string>{} : kt::as_unprivileged();
        kp::ProcessSpec holding;
        holding.argv = wrapper;
        holding.argv.insert(holding.argv.end(),
                            {kestrova::test_support::launch_holder().string(), row.line + "; exec sleep 1000"});
        holding.stdout_mode = kp::Stdio::pipe;
        auto holder = kp::spawn_process(holding);
        ASSERT_EQ(read_line(holder.stdout_fd()), "held");
        ASSERT_TRUE(kt::escape_survivor_running_becomes(row, true));

        const auto copier = kt::copy_descriptors(holder.pid(), wrapper);
        if (privileged)
            ASSERT_GT(copier.copied, 0);
        else
            EXPECT_EQ(copier.copied, 0);

        holder.signal(SIGKILL);
        holder.wait();
        EXPECT_TRUE(kt::escape_survivor_running_becomes(row, false));
    }
}

// A copy of a program without the kestrova-reaper beside it says so, in its
// own words, and runs no reaper a folder above it holds unless only the user
// could have put it there: a copy in a shared folder (as /tmp) passes over
// the build-tree marker and reaper planted there.
TEST(Process, AProgramWithoutItsReaperNamesItAndRunsNoPlantedOne) {
    TempHome home;
    const auto shared = home.root() / "shared";
    const auto copy = shared / "mine" / "launch_holder";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(kestrova::test_support::launch_holder(), copy);
    std::filesystem::permissions(copy.parent_path(), std::filesystem::perms(0700));
    std::ofstream(shared / "kestrova-source-tree") << home.root().string() << "\n";
    const auto planted = shared / "planted";
    std::ofstream(shared / "kestrova-reaper") << "#!/bin/sh\ntouch " << planted.string() << "\n";
    std::filesystem::permissions(shared / "kestrova-reaper", std::filesystem::perms(0755));
    std::filesystem::permissions(shared, std::filesystem::perms(01777));

    kp::ProcessSpec launch;
    launch.argv = {copy.string(), "true"};
    launch.stdout_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    const std::string said = read_all(child.stdout_fd());
    child.wait();
    EXPECT_EQ(said, "O Kestrova está incompleto: não há um kestrova-reaper executável em " +
                        (copy.parent_path() / "kestrova-reaper").string() +
                        ", sem o qual nenhum programa é iniciado. Instale o Kestrova de novo.\n");
    EXPECT_FALSE(std::filesystem::exists(planted));
}
