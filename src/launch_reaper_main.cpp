// kestrova-reaper: runs one launch of the program and ends everything the
// launch starts, whatever it does to its session, group or environment.
// As its child subreaper, every descendant whose parent ends is handed to it;
// when the program asks (or its end of the socket closes because it ended, by
// SIGKILL too) it kills its whole subtree, reaps it and exits.
//
//   kestrova-reaper <socket fd> <kept fds> <terminal 0|1> <contain 0|1>
//
// The launch comes in the descriptor after the socket, each part ended by a
// NUL: the count of arguments, the program's path, the arguments and the
// environment; this process's own command line and environment hold none.
// Standard streams and descriptors 3 .. 3 + kept - 1 go to the program, which
// leads a session of its own (on a terminal, with it as its controlling
// terminal, taken from standard input). The launched program stays a zombie
// until the launch ends, so its pid (and group) is never reused meanwhile.
// A detached launch (contain 0) is no subreaper: what its processes leave
// when they end goes to the system, out of this launch.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/proc_scan.hpp"
#include "platform/linux/reaper_protocol.hpp"

namespace {

namespace reaper = kestrova::platform::reaper;

// While ending the launch, how long it waits for a death before it looks again.
constexpr int kEndPollMs = 20;

int channel = -1;
pid_t launched = -1;
bool exit_sent = false;

void send_record(reaper::Kind kind, int value) {
    const reaper::Record record{kind, value};
    ::send(channel, &record, sizeof record, MSG_NOSIGNAL);
}

int wait_status(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED:
            return (info.si_status & 0xff) << 8;
        case CLD_KILLED:
            return info.si_status;
        case CLD_DUMPED:
            return info.si_status | 0x80;
        default:
            return 0;
    }
}

// SIGKILL to every descendant. Each is pinned by a pidfd and its parent read
// again, so a pid reused since the table was read is never signalled.
void kill_descendants() {
    const pid_t self = ::getpid();
    const std::set<pid_t> tree = kestrova::platform::process_tree_members({self});
    for (const pid_t pid : tree) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) continue;
        const auto now = kestrova::platform::proc_entry(pid);
        if (now && (now->parent == self || tree.contains(now->parent)))
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        ::close(pidfd);
    }
}

void note_launched_exit(int status) {
    if (exit_sent) return;
    exit_sent = true;
    send_record(reaper::Kind::exited, status);
}

// Reports the launched program's end once, and reaps every other ended
// child: the launched program itself stays until the launch ends.
void children_ended() {
    siginfo_t info{};
    if (!exit_sent && ::waitid(P_PID, static_cast<id_t>(launched), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == launched)
        note_launched_exit(wait_status(info));
    const pid_t self = ::getpid();
    for (const auto& proc : kestrova::platform::all_processes())
        if (proc.parent == self && proc.zombie && proc.pid != launched) ::waitpid(proc.pid, nullptr, WNOHANG);
}

// Reaps and kills, round after round, until no child is left: a process that
// forks while it dies leaves its child to this one, which the next round ends.
// A live descendant always has a live child of this one above it, so a launch
// that left nothing ends without a look at the process table.
[[noreturn]] void end_launch(int signals) {
    for (;;) {
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid < 0 && errno == ECHILD) {
                if (!exit_sent) send_record(reaper::Kind::exited, SIGKILL);
                std::_Exit(0);
            }
            if (pid <= 0) break;
            if (pid == launched) note_launched_exit(status);
        }
        kill_descendants();
        pollfd ended{signals, POLLIN, 0};
        if (::poll(&ended, 1, kEndPollMs) > 0) {
            signalfd_siginfo info;
            [[maybe_unused]] auto got = ::read(signals, &info, sizeof info);
        }
    }
}

[[noreturn]] void run_launched(const char* program, char** argv, char** envp, int kept, bool terminal, int report) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (::setsid() >= 0 && (!terminal || ::ioctl(0, TIOCSCTTY, 0) == 0)) {
        // Only the standard streams and the kept descriptors reach the program.
        const unsigned first = 3u + static_cast<unsigned>(kept);
        if (report > static_cast<int>(first)) ::syscall(SYS_close_range, first, static_cast<unsigned>(report - 1), 0u);
        ::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u);
        ::execve(program, argv, envp);
    }
    const int error = errno;
    [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
    std::_Exit(127);
}

}  // namespace

// The launch's parts, read whole from `fd`, which is closed.
std::vector<std::string> read_command(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::vector<std::string> words;
    for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        words.push_back(text.substr(at, end - at));
    return words;
}

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    channel = std::atoi(argv[1]);
    const int kept = std::atoi(argv[2]);
    const bool terminal = argv[3][0] == '1';
    const bool contain = argv[4][0] == '1';
    ::fcntl(channel, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> command = read_command(channel + 1);
    const std::size_t argc_given = command.empty() ? 0 : std::strtoul(command[0].c_str(), nullptr, 10);
    if (argc_given == 0 || command.size() < argc_given + 2) {
        send_record(reaper::Kind::failed, EINVAL);
        return 2;
    }
    std::vector<char*> command_argv;
    std::vector<char*> command_env;
    for (std::size_t i = 2; i < command.size(); ++i)
        (i < argc_given + 2 ? command_argv : command_env).push_back(command[i].data());
    command_argv.push_back(nullptr);
    command_env.push_back(nullptr);
    // Away from the program's terminal, whose keys must not reach it.
    ::setsid();
    if (contain) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t handled;
    sigemptyset(&handled);
    for (const int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&handled, sig);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC);

    int report[2];
    if (signals < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        send_record(reaper::Kind::failed, errno);
        return 127;
    }
    launched = ::fork();
    if (launched == 0)
        run_launched(command[1].c_str(), command_argv.data(), command_env.data(), kept, terminal, report[1]);
    if (launched < 0) {
        send_record(reaper::Kind::failed, errno);
        return 127;
    }
    ::close(report[1]);
    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof exec_error) {
        ::waitpid(launched, nullptr, 0);
        send_record(reaper::Kind::failed, exec_error);
        return 127;
    }
    send_record(reaper::Kind::started, launched);

    // Nothing of the launch's stays open here: its pipes and terminal end
    // when the launch's own processes close them.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (kept > 0) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(2 + kept), 0u);

    for (;;) {
        pollfd watched[2] = {{channel, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == sizeof info && info.ssi_signo != SIGCHLD) end_launch(signals);
            children_ended();
        }
        if (watched[0].revents) {
            char request = 0;
            const ssize_t n = ::recv(channel, &request, 1, MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EINTR)) end_launch(signals);
        }
    }
}
