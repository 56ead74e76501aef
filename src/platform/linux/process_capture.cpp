/*
 * Runs a child to its end while feeding its input and collecting both outputs from a single poll
 * loop. The loop ends when both outputs are closed, the time limit passes or the child stays
 * silent too long; the last two kill the process tree before the final wait. Cancelling comes from
 * other threads through RunCancel, whose mutex guards both the flag and the killer. A shared list
 * of running cancels lets the program's exit stop them all, and its mutex is taken before a
 * RunCancel's own.
 */
#include "platform/process_capture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/process_tree.hpp"
#include "platform/sigpipe_block.hpp"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Whether bytes arrived.
bool append_read(Fd& fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    // Zero is end of file; closing here, as on a real error, is what lets the capture loop finish.
    if (n <= 0) {
        fd.reset();
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Milliseconds until `at`, never below 0, rounded up.
int left_until(Clock::time_point at) {
    // Rounding up keeps 0 for a deadline truly reached: 0.3 ms left gives 1, so poll sleeps
    // instead of returning at once.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(
        0, std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count()));
}

// Writes what the pipe takes now; closes it when all is written or the
// reader is gone.
void write_some(Fd& fd, std::string_view& input) {
    const ssize_t n = ::write(fd.get(), input.data(), input.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
    if (n <= 0 || input.empty()) fd.reset();
}

// Ties a run to its cancel from the child's start to the run's end.
class CancelScope {
public:
    // The killer is registered and the flag read under one lock, so a cancel either finds the
    // killer or is seen here, and none falls between.
    CancelScope(RunCancel& cancel, const ChildProcess& child) : cancel_(cancel) {
        if (!cancel_.run_started(child.killer())) child.killer().kill();
    }
    ~CancelScope() { cancel_.run_ended(); }
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    RunCancel& cancel_;
};

// Every run under way, for the exit to end. Never destroyed: a run may still
// end while the program's statics go.
struct CapturedRuns {
    std::mutex mutex;
    bool stopped = false;
    std::set<RunCancel*> running;
};

CapturedRuns& captured_runs() {
    static auto* runs = new CapturedRuns;
    return *runs;
}

// Lists a run's cancel from before its child starts until the run ends.
class ListedRun {
public:
    explicit ListedRun(RunCancel& cancel) : cancel_(cancel) {
        std::lock_guard lock(captured_runs().mutex);
        // A run listed after the stop is cancelled in advance; its child still starts, and
        // CancelScope then kills it.
        if (captured_runs().stopped) cancel_.cancel();
        captured_runs().running.insert(&cancel_);
    }
    ~ListedRun() {
        std::lock_guard lock(captured_runs().mutex);
        captured_runs().running.erase(&cancel_);
    }
    ListedRun(const ListedRun&) = delete;
    ListedRun& operator=(const ListedRun&) = delete;

private:
    RunCancel& cancel_;
};

}  // namespace

void captured_runs_stop() {
    std::lock_guard lock(captured_runs().mutex);
    captured_runs().stopped = true;
    for (RunCancel* run : captured_runs().running) run->cancel();
}

void RunCancel::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (running_) running_->kill();
}

bool RunCancel::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool RunCancel::run_started(SessionKiller killer) {
    std::lock_guard lock(mutex_);
    running_.emplace(std::move(killer));
    return !cancelled_;
}

void RunCancel::run_ended() {
    std::lock_guard lock(mutex_);
    running_.reset();
}

CapturedRun run_captured(const ProcessSpec& launch, std::optional<std::chrono::milliseconds> limit,
                         std::string_view input, RunCancel* cancel, std::optional<std::chrono::milliseconds> silence) {
    // With SIGPIPE blocked, writing to a child that closed its input fails with EPIPE, which
    // write_some handles by closing the pipe.
    const SigpipeBlock no_sigpipe;
    RunCancel own_cancel;
    if (!cancel) cancel = &own_cancel;
    // Declared before the child and the cancel scope, so it is destroyed after them: the killer is
    // withdrawn first, then the child goes, then the listing.
    const ListedRun listed(*cancel);
    ChildProcess child = spawn_process(launch);
    const CancelScope cancel_scope(*cancel, child);
    if (child.stdin_fd() && input.empty()) child.stdin_fd().reset();
    // POLLOUT promises only some room. A blocking write of a large input could stall while the
    // child itself stalls on a full output pipe that nobody reads.
    if (child.stdin_fd())
        ::fcntl(child.stdin_fd().get(), F_SETFL, ::fcntl(child.stdin_fd().get(), F_GETFL) | O_NONBLOCK);
    CapturedRun run;
    const auto deadline = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
    auto last_output = Clock::now();
    while (child.stdout_fd() || child.stderr_fd()) {
        int timeout = -1;
        if (limit) {
            timeout = left_until(deadline);
            if (timeout == 0) {
                run.timed_out = true;
                break;
            }
        }
        if (silence) {
            const int quiet_left = left_until(last_output + *silence);
            if (quiet_left == 0) {
                run.silent = true;
                break;
            }
            // The nearer bound wins: 5000 ms of limit and 800 ms of silence left give 800, and -1
            // means no limit was set.
            timeout = timeout < 0 ? quiet_left : std::min(timeout, quiet_left);
        }
        // poll skips negative descriptors and leaves their revents at 0, so closed streams keep
        // their slots.
        pollfd fds[3] = {{child.stdout_fd() ? child.stdout_fd().get() : -1, POLLIN, 0},
                         {child.stderr_fd() ? child.stderr_fd().get() : -1, POLLIN, 0},
                         {child.stdin_fd() ? child.stdin_fd().get() : -1, POLLOUT, 0}};
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR) break;
        // A timeout or an interrupted poll goes back to the top, where the clock decides whether a
        // bound has passed.
        if (ready <= 0) continue;
        bool wrote = false;
        // Any event leads to a read, hang-up included, since only the read returning 0 closes the
        // descriptor.
        if (fds[0].revents) wrote = append_read(child.stdout_fd(), run.out);
        // The read stands left of the ||, so stderr is drained even when stdout had bytes.
        if (fds[1].revents) wrote = append_read(child.stderr_fd(), run.err) || wrote;
        if (fds[2].revents) write_some(child.stdin_fd(), input);
        if (wrote) last_output = Clock::now();
    }
    // The outputs may close with input still unwritten; a child reading on would otherwise wait
    // for an end of file that never comes.
    child.stdin_fd().reset();
    // Both pipes closed; the child may still linger before it exits.
    if (!run.timed_out && !run.silent && limit) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        run.timed_out = !child.wait_for(std::max(left, std::chrono::milliseconds(0)));
    }
    if (run.timed_out || run.silent) taskkill_process_tree(child);
    run.status = child.wait();
    run.cancelled = cancel->cancelled();
    return run;
}

bool exited_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace kestrova::platform
