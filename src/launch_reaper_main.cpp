// kestrova-reaper: runs one launch of the program and ends everything the
// launch starts, whatever it does to its session, group or environment.
// As its child subreaper, every descendant whose parent ends is handed to it;
// when the program asks (or its end of the socket closes because it ended, by
// SIGKILL too, or the program's death is signalled) it kills its whole
// subtree, reaps it and exits.
//
//   kestrova-reaper <socket fd> <kept fds> <terminal 0|1> <contain 0|1> <program pid>
//
// The launch comes in the descriptor after the socket, each part ended by a
// NUL: the count of arguments, the program's path, the arguments and the
// environment; this process's own command line and environment hold none.
// Standard streams and descriptors 3 .. 3 + kept - 1 go to the program, which
// leads a session of its own (on a terminal, with it as its controlling
// terminal, taken from standard input). The launched program stays a zombie
// until the launch ends, so its pid (and group) is never reused meanwhile.
// A detached launch (contain 0) only holds what its program leaves when it
// ends: at the launch's end its program (and what still runs below it) is
// killed, the rest is let go, and this process stays until that has ended
// too, reaping it, so none of it is handed to the Kestrova program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
pid_t starter = -1;  // the program that started this one
bool contain = true;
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
[[noreturn]] void end_contained(int signals) {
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
        kestrova::platform::kill_descendants({::getpid()});
        pollfd ended{signals, POLLIN, 0};
        if (::poll(&ended, 1, kEndPollMs) > 0) {
            signalfd_siginfo info;
            [[maybe_unused]] auto got = ::read(signals, &info, sizeof info);
        }
    }
}

// A detached launch's end: its program and what runs below it are killed as
// a contained launch's would be; what it left when it ended stays, held here
// until it ends by itself.
[[noreturn]] void let_go() {
    const auto now = kestrova::platform::proc_entry(launched);
    if (now && !now->zombie) ::kill(launched, SIGKILL);
    kestrova::platform::kill_descendants({launched});
    int status = 0;
    while (::waitpid(launched, &status, 0) < 0 && errno == EINTR) {
    }
    note_launched_exit(status);
    ::close(channel);
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    std::_Exit(0);
}

[[noreturn]] void end_launch(int signals) {
    if (!contain) let_go();
    end_contained(signals);
}

// Lowers this process's hard limit of the mark's resource, which everything
// the launch starts inherits and none of it can raise again.
void mark_launch() {
    rlimit limit{};
    const rlim_t below = contain ? reaper::kContainedMark : reaper::kDetachedMark;
    if (::getrlimit(reaper::kMarkResource, &limit) != 0 || limit.rlim_max < below) return;
    limit.rlim_max -= below;
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    ::setrlimit(reaper::kMarkResource, &limit);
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
    if (argc != 6) return 2;
    channel = std::atoi(argv[1]);
    const int kept = std::atoi(argv[2]);
    const bool terminal = argv[3][0] == '1';
    contain = argv[4][0] == '1';
    starter = static_cast<pid_t>(std::atol(argv[5]));
    // Nothing of the launch's may trace this process, read or write its
    // memory or copy its descriptors.
    ::prctl(PR_SET_DUMPABLE, 0);
    // The program starts every reaper from a thread that lives as long as it
    // does, so this comes only at the program's death; it also wakes this
    // process should something have stopped it. Read below as the program's
    // end once the parent is another.
    ::prctl(PR_SET_PDEATHSIG, SIGCONT);
    if (::getppid() != starter) return 2;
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
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    mark_launch();
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t handled;
    sigemptyset(&handled);
    for (const int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCONT}) sigaddset(&handled, sig);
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
            if (::read(signals, &info, sizeof info) == sizeof info) {
                const bool program_gone = info.ssi_signo == SIGCONT && ::getppid() != starter;
                if (program_gone || (info.ssi_signo != SIGCHLD && info.ssi_signo != SIGCONT)) end_launch(signals);
            }
            children_ended();
        }
        if (watched[0].revents) {
            char request = 0;
            const ssize_t n = ::recv(channel, &request, 1, MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EINTR)) end_launch(signals);
        }
    }
}
