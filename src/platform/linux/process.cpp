#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/linux/child_launch.hpp"
#include "platform/linux/launch_mark.hpp"
#include "platform/linux/own_children.hpp"
#include "platform/process_tree.hpp"

namespace kestrova::platform {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ChildProcess::ChildProcess(pid_t pid, std::string mark, Fd in, Fd out, Fd err)
    : pid_(pid), mark_(std::move(mark)), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      mark_(std::move(other.mark_)),
      status_(other.status_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) taskkill_process_tree(*this);
}

void ChildProcess::reaped_with(int status) {
    status_ = status;
    own_child_forget(pid_);
}

std::optional<int> ChildProcess::try_wait() {
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_with(status);
    return status_;
}

int ChildProcess::wait() {
    while (!status_ && pid_ > 0) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_with(status);
    }
    return status_.value_or(0);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    if (try_wait()) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A pidfd lets us sleep until the exit itself; kernels without it get a short poll.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    while (!try_wait()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pidfd) {
            pollfd p{pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    return status_;
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

namespace {

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    return {Fd(fds[0]), Fd(fds[1])};
}

std::string resolve_program(const ProcessSpec& launch) {
    auto found = program_path(launch);
    if (!found) throw std::system_error(ENOENT, std::generic_category(), launch.argv.front());
    return *found;
}

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

    // Sets up one standard stream; returns the parent's end of a pipe.
    Fd stream(Stdio mode, int target) {
        switch (mode) {
            case Stdio::inherit:
                return {};
            case Stdio::null:
                ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                                   0);
                return {};
            case Stdio::pipe: {
                Pipe p = make_pipe();
                Fd& child_end = target == 0 ? p.read : p.write;
                ::posix_spawn_file_actions_adddup2(&actions_, child_end.get(), target);
                kept_.push_back(std::move(child_end));
                return target == 0 ? std::move(p.write) : std::move(p.read);
            }
        }
        return {};
    }

    // Hands `fd` to the child as `target`. A copy above every target goes in
    // between, so handing 4 to 3 and 3 to 4 cannot overwrite one another.
    void inherit(int fd, int target, int above) {
        Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, above));
        if (!copy) throw std::system_error(errno, std::generic_category(), "dup");
        ::posix_spawn_file_actions_adddup2(&actions_, copy.get(), target);
        kept_.push_back(std::move(copy));
    }

private:
    posix_spawn_file_actions_t actions_;
    std::vector<Fd> kept_;  // child ends, closed in the parent once the child started
};

}  // namespace

ChildProcess spawn_process(const ProcessSpec& launch) {
    if (launch.argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "argv vazio");
    const std::string program = resolve_program(launch);

    FileActions actions;
    Fd in = actions.stream(launch.stdin_mode, 0);
    Fd out = actions.stream(launch.stdout_mode, 1);
    Fd err = actions.stream(launch.stderr_mode, 2);
    if (launch.cwd) ::posix_spawn_file_actions_addchdir_np(actions.get(), launch.cwd->c_str());
    const int first_free = 3 + static_cast<int>(launch.inherited_fds.size());
    for (std::size_t i = 0; i < launch.inherited_fds.size(); ++i)
        actions.inherit(launch.inherited_fds[i], 3 + static_cast<int>(i), first_free);
    // No other descriptor of ours leaks into the child, CLOEXEC or not.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), first_free);

    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigfillset(&defaults);
    sigset_t empty;
    sigemptyset(&empty);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setsigmask(&attr, &empty);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string mark = launch_mark_new();
    std::vector<std::string> env = child_environment(launch, mark);
    std::vector<char*> argv_ptrs;
    for (const auto& a : launch.argv) argv_ptrs.push_back(const_cast<char*>(a.c_str()));
    argv_ptrs.push_back(nullptr);
    std::vector<char*> env_ptrs;
    for (auto& e : env) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);

    pid_t pid = -1;
    int rc = 0;
    {
        const auto gate = own_children_gate();
        rc = ::posix_spawn(&pid, program.c_str(), actions.get(), &attr, argv_ptrs.data(), env_ptrs.data());
        if (rc == 0) own_child_add(pid);
    }
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), program);
    return ChildProcess(pid, std::move(mark), std::move(in), std::move(out), std::move(err));
}

}  // namespace kestrova::platform
