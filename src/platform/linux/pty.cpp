#include "platform/pty.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/linux/child_launch.hpp"
#include "platform/linux/errno_error.hpp"
#include "platform/linux/launch_mark.hpp"
#include "platform/linux/own_children.hpp"

namespace kestrova::platform {

namespace {

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Runs in the forked child, so only async-signal-safe calls: everything it
// needs was prepared before the fork. A failure is reported through
// `report_fd` (closed by a successful exec) as the errno value.
[[noreturn]] void run_child(int child_side, int report_fd, const char* program, char* const* argv, char* const* envp,
                            const char* cwd) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (::setsid() >= 0 && ::ioctl(child_side, TIOCSCTTY, 0) == 0 && ::dup2(child_side, 0) >= 0 &&
        ::dup2(child_side, 1) >= 0 && ::dup2(child_side, 2) >= 0 && (!cwd || ::chdir(cwd) == 0)) {
        // Nothing of ours reaches the program but the terminal itself.
        if (report_fd > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(report_fd - 1), 0u);
        ::syscall(SYS_close_range, static_cast<unsigned>(report_fd + 1), ~0u, 0u);
        ::execve(program, argv, envp);
    }
    const int error = errno;
    [[maybe_unused]] auto written = ::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::optional<std::size_t> PtyMaster::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EAGAIN) return std::nullopt;
        // EIO is how the master side says every holder of the child side is gone.
        if (errno == EIO) return 0;
        if (errno != EINTR) throw_errno("leitura do terminal");
    }
}

std::size_t PtyMaster::write(std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EAGAIN) return 0;
        if (errno != EINTR) throw_errno("escrita no terminal");
    }
}

void PtyMaster::resize(PtySize size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) != 0) throw_errno("tamanho do terminal");
}

PtySize PtyMaster::size() const {
    winsize ws{};
    if (::ioctl(fd_.get(), TIOCGWINSZ, &ws) != 0) throw_errno("tamanho do terminal");
    return {ws.ws_row, ws.ws_col};
}

PtyChild::PtyChild(PtyChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      pidfd_(std::move(other.pidfd_)),
      killer_(std::move(other.killer_)) {}

PtyChild::~PtyChild() {
    if (pid_ <= 0 || reaped_) return;
    killer_.kill();
    try {
        wait();
    } catch (...) {
        // nothing left to reap
    }
}

int PtyChild::wait() {
    int status = 0;
    for (;;) {
        if (::waitpid(pid_, &status, 0) == pid_) break;
        if (errno != EINTR) throw_errno("espera do processo do terminal");
    }
    reaped_ = true;
    own_child_forget(pid_);
    return status;
}

Pty pty_open(PtySize size) {
    int master = -1;
    int child = -1;
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::openpty(&master, &child, nullptr, nullptr, &ws) != 0) throw_errno("openpty");
    Pty pty{std::make_shared<PtyMaster>(Fd(master)), Fd(child)};
    set_cloexec(master);
    set_cloexec(child);
    // Our side never waits: one loop serves every terminal.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Erasing a multi-byte character in line mode removes the whole character.
    termios modes{};
    if (::tcgetattr(child, &modes) == 0) {
        modes.c_iflag |= IUTF8;
        ::tcsetattr(child, TCSANOW, &modes);
    }
    return pty;
}

PtyChild pty_start(Pty& pty, const ProcessSpec& launch) {
    if (launch.argv.empty()) throw std::runtime_error("nenhum programa informado.");
    std::optional<std::string> program = program_path(launch);
    if (!program) throw std::runtime_error(fmt::format("\"{}\" não foi encontrado no PATH.", launch.argv.front()));
    std::vector<std::string> argv = launch.argv;
    std::string mark = launch_mark_new();
    std::vector<std::string> env = child_environment(launch, mark);
    std::vector<char*> argv_ptrs = pointers(argv);
    std::vector<char*> env_ptrs = pointers(env);
    const std::string cwd = launch.cwd ? launch.cwd->string() : std::string();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw_errno("pipe");
    Fd report_read(report[0]);
    Fd report_write(report[1]);

    // No handler of ours may run in the child before it resets them all.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = -1;
    int fork_error = 0;
    {
        auto gate = own_children_gate();
        pid = ::fork();
        if (pid == 0)
            run_child(pty.child_side.get(), report_write.get(), program->c_str(), argv_ptrs.data(), env_ptrs.data(),
                      launch.cwd ? cwd.c_str() : nullptr);
        fork_error = errno;
        if (pid > 0) own_child_add(pid);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) throw std::system_error(fork_error, std::generic_category(), "fork");

    report_write.reset();
    pty.child_side.reset();
    // Opened before anyone can reap the child, so it always names this process.
    auto pidfd = std::make_shared<const Fd>(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!*pidfd) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        own_child_forget(pid);
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
    PtyChild child(pid, std::move(pidfd), std::move(mark));

    int exec_error = 0;
    ssize_t n;
    do {
        n = ::read(report_read.get(), &exec_error, sizeof exec_error);
    } while (n < 0 && errno == EINTR);
    if (n == sizeof exec_error) {
        child.wait();
        throw std::runtime_error(fmt::format("{}: {}", *program, std::generic_category().message(exec_error)));
    }
    return child;
}

}  // namespace kestrova::platform
