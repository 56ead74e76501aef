#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Child processes: argv only (no shell), each in its own session and process
// group so that the whole tree can be ended at once, and each with a mark of
// its launch in its environment (KESTROVA_LAUNCH) that finds what it started
// after the program was handed it (see child_subreaper.hpp).
namespace kestrova::platform {

enum class Stdio { inherit, null, pipe };

struct ProcessSpec {
    std::vector<std::string> argv;  // argv[0] is a path or a name looked up on PATH
    std::optional<std::filesystem::path> cwd;
    std::map<std::string, std::string> env_set;
    std::vector<std::string> env_remove;
    Stdio stdin_mode = Stdio::null;
    Stdio stdout_mode = Stdio::null;
    Stdio stderr_mode = Stdio::null;
    // Descriptors the child gets as 3, 4, ... (a pipe protocol such as
    // Chromium's DevTools pipe); every other one of ours stays closed.
    std::vector<int> inherited_fds;
};

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// A started child. It is reaped exactly once: by wait(), by a try_wait() that
// sees it ended, or, when the owner forgets it, by the destructor, which ends
// its whole tree first so nothing outlives the program's intent.
class ChildProcess {
public:
    ChildProcess(pid_t pid, std::string mark, Fd in, Fd out, Fd err);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Also the process group and session id.
    bool reaped() const { return status_.has_value(); }
    // Its launch's mark, inherited by everything it starts.
    const std::string& mark() const { return mark_; }

    Fd& stdin_fd() { return stdin_; }
    Fd& stdout_fd() { return stdout_; }
    Fd& stderr_fd() { return stderr_; }

    // Wait status as waitpid gives it; nullopt while the child runs.
    std::optional<int> try_wait();
    int wait();
    // Waits at most `timeout`; nullopt when the child still runs.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // Sends a signal to the child only (ignored once reaped).
    void signal(int sig);

private:
    void reaped_with(int status);

    pid_t pid_ = -1;
    std::string mark_;
    std::optional<int> status_;
    Fd stdin_;
    Fd stdout_;
    Fd stderr_;
};

// Starts the child; throws std::system_error with the system's reason when the
// program cannot be found or started.
ChildProcess spawn_process(const ProcessSpec& launch);

}  // namespace kestrova::platform
