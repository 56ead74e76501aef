#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Child processes: argv only (no shell), each leading a session and process
// group of its own, and each under a reaper of its own (kestrova-reaper, its
// child subreaper): whatever a descendant does to its session, group or
// environment, it stays below that reaper and ends with the launch, also
// when the program itself dies. Nor does it rely on the reaper: one that is
// killed or stopped is made up for by the program.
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
    // A launch whose work is meant to outlive it and the program (an IDE or
    // the system's browser, opened by a command that ends at once): what its
    // processes leave running when they end is left alone.
    bool detached = false;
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

// What a launch's owner and those who may end it share: the socket to its
// reaper and the reaper's name with the program's keeper of reapers.
struct ReaperLink;

// Ends a launch: its program and everything below it. Copies share the same
// launch; thread-safe.
class SessionKiller {
public:
    explicit SessionKiller(std::shared_ptr<const ReaperLink> link) : link_(std::move(link)) {}

    // Asks the launch's reaper to kill its whole tree and returns without
    // waiting for the deaths; a reaper that does not answer within a bound,
    // or is stopped, is killed and what it leaves is ended by the program.
    // An error text when the reaper could not be asked; a launch already
    // gone is not an error.
    std::optional<std::string> kill() const;

private:
    std::shared_ptr<const ReaperLink> link_;
};

// The reaper a launch runs under, as the program holds it: the launched
// program's end is learnt from it, and forgetting it ends the launch. A
// reaper that ends without having ended its launch (it was killed) is taken
// to have ended it: what it leaves is ended by the program.
class LaunchReaper {
public:
    LaunchReaper(pid_t reaper, std::uint64_t kept, Fd channel, bool detached);
    LaunchReaper(LaunchReaper&& other) noexcept;
    LaunchReaper& operator=(LaunchReaper&&) = delete;
    LaunchReaper(const LaunchReaper&) = delete;
    ~LaunchReaper();

    // Readable once the launched program has ended (or the reaper is gone).
    int exit_fd() const;
    SessionKiller killer() const { return SessionKiller(link_); }
    // The launched program's wait status once it has ended: waits at most
    // `timeout`, or until it ends when there is none.
    std::optional<int> exit_status(std::optional<std::chrono::milliseconds> timeout);
    bool ended() const { return status_.has_value(); }
    // Kills everything left of the launch and returns once all of it has
    // ended and the reaper is reaped (a detached launch's reaper, which holds
    // what the launch left, is let go instead).
    void end();

private:
    void reaper_reap();

    pid_t reaper_ = -1;
    std::shared_ptr<const ReaperLink> link_;
    bool detached_ = false;
    std::optional<int> status_;
};

// A started child. It stays a zombie under its reaper until the launch ends,
// so its pid and group are never reused while this object lives. Forgetting
// it ends whatever is left of its launch.
class ChildProcess {
public:
    ChildProcess(pid_t pid, LaunchReaper reaper, Fd in, Fd out, Fd err);
    ChildProcess(ChildProcess&& other) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess() = default;

    pid_t pid() const { return pid_; }
    // Also the process group and session id.
    bool reaped() const { return reaper_.ended(); }
    // Ends the whole launch from any thread.
    SessionKiller killer() const { return reaper_.killer(); }

    Fd& stdin_fd() { return stdin_; }
    Fd& stdout_fd() { return stdout_; }
    Fd& stderr_fd() { return stderr_; }

    // Wait status as waitpid gives it; nullopt while the child runs.
    std::optional<int> try_wait() { return reaper_.exit_status(std::chrono::milliseconds(0)); }
    int wait() { return reaper_.exit_status(std::nullopt).value_or(0); }
    // Waits at most `timeout`; nullopt when the child still runs.
    std::optional<int> wait_for(std::chrono::milliseconds timeout) { return reaper_.exit_status(timeout); }
    // Sends a signal to the child only (ignored once it ended).
    void signal(int sig);
    // Kills the child and everything its launch started; returns once all
    // of it has ended.
    void end_launch() { reaper_.end(); }

private:
    pid_t pid_ = -1;
    LaunchReaper reaper_;
    Fd stdin_;
    Fd stdout_;
    Fd stderr_;
};

// Starts the child; throws std::system_error with the system's reason when the
// program cannot be found or started (a missing kestrova-reaper is named).
ChildProcess spawn_process(const ProcessSpec& launch);

// Makes this process the keeper of its launches' reapers, once: the child
// subreaper of last resort for what a reaper that died leaves, not traceable
// by the user's other processes (unless debugging), and starting every reaper
// from one thread that lives as long as it does. The program calls it first
// thing; the first launch does otherwise.
void launch_keeper_start();

}  // namespace kestrova::platform
