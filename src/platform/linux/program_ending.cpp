#include "platform/linux/program_ending.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/debug_log.hpp"
#include "platform/event_loop.hpp"
#include "platform/linux/errno_error.hpp"
#include "platform/linux/proc_scan.hpp"
#include "platform/single_instance.hpp"

namespace kestrova::platform {

namespace {

// Read and written by the signal handler, which may only use what is
// lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> ending{false};
// Set by the signal that marked the program ending, until the front end's
// stop has run for it.
std::atomic<bool> stop_owed{false};
// Written by the handler to wake the loop that runs the stop; and the
// program's own id, which tells a child forked by a library from the
// program. Set before the handler is.
int wake_fd = -1;
pid_t program = 0;

// Only marks the program ending and wakes the loop: so the signals are never
// held back, and every child, however a library starts it, begins with the
// default mask and dispositions (an exec puts a handled signal back to its
// default). In a child forked by a library that has not run its program yet,
// the signal does what it would have done without us.
void ending_signal_caught(int number) {
    if (::getpid() != program) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const int error = errno;
    if (!ending.exchange(true)) stop_owed = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_fd, &one, sizeof one);
    errno = error;
}

// Held while the front end's stop is set, cleared or run. Never destroyed:
// the loop that runs the stop outlives the statics.
std::mutex& action_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<void()>& ending_action() {
    static auto* action = new std::function<void()>;
    return *action;
}

// Under the action's lock: the stop runs once for the signal that marked the
// program ending, as soon as both are there.
void stop_if_owed() {
    if (!ending_action() || !stop_owed.exchange(false)) return;
    debug_log("exit: ending signal taken");
    ending_action()();
}

}  // namespace

bool program_ending_signals_catch() noexcept {
    if (wake_fd >= 0) return true;
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return false;
    wake_fd = fd;
    program = ::getpid();
    struct sigaction caught {};
    caught.sa_handler = ending_signal_caught;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM}) {
        ::sigaction(signal, &caught, nullptr);
        sigaddset(&signals, signal);
    }
    // Whoever started the program may have held them back: the threads and
    // children of the program start from this one's mask.
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    return true;
}

bool ending_signal_under_way() {
    constexpr auto bit = [](int signal) { return 1ull << (signal - 1); };
    constexpr unsigned long long kEnding = bit(SIGINT) | bit(SIGTERM);
    // Held back only by a thread that holds every signal back (a library's
    // worker, or a thread starting one), which none of them reaches.
    constexpr unsigned long long kEvery = bit(SIGHUP) | bit(SIGUSR1) | bit(SIGUSR2);
    const auto signals = [](const std::string& status, const std::string& field) {
        const auto at = status.find('\n' + field + ':');
        return at == std::string::npos ? 0ull : std::strtoull(status.c_str() + at + field.size() + 2, nullptr, 16);
    };
    // A table that cannot be read leaves the mark alone to decide.
    std::error_code unreadable;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", unreadable)) {
        const std::string status = read_proc_file(task.path() / "status");
        const unsigned long long held = signals(status, "SigBlk");
        if ((signals(status, "SigPnd") | signals(status, "ShdPnd")) & kEnding) return true;
        if ((held & kEnding) && (held & kEvery) != kEvery) return true;
    }
    return false;
}

void program_ending_mark() noexcept { ending = true; }

void program_ending_action(std::function<void()> stop) {
    const std::lock_guard lock(action_mutex());
    ending_action() = std::move(stop);
    stop_if_owed();
}

bool program_ending() noexcept { return ending; }

void program_ending_on_signals() {
    static std::once_flag taken;
    std::call_once(taken, [] {
        if (!program_ending_signals_catch()) throw_errno("eventfd");
        // Never stopped: a signal may come until the program is gone.
        static auto* loop = new EventLoop;
        loop->watch(wake_fd, EventLoop::kReadable, [](EventLoop::Ready) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto taken = ::read(wake_fd, &count, sizeof count);
            const std::lock_guard lock(action_mutex());
            stop_if_owed();
        });
    });
}

}  // namespace kestrova::platform
