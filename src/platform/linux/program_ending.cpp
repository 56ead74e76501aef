#include "platform/linux/program_ending.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/debug_log.hpp"
#include "platform/linux/errno_error.hpp"
#include "platform/single_instance.hpp"

namespace kestrova::platform {

namespace {

std::atomic<bool> ending{false};

// Held while an ending signal is taken and the program marked ending, and
// while a later start is answered: no start is answered between the two.
// Never destroyed: the thread that takes the signals outlives the statics.
std::mutex& ending_gate() {
    static auto* gate = new std::mutex;
    return *gate;
}

bool ending_signal_pending() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return true;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

// What the first ending signal runs (the front end's stop); set and run
// under the gate.
std::function<void()>& ending_action() {
    static auto* action = new std::function<void()>;
    return *action;
}

// The first ending signal marks the program ending and runs the front end's
// stop; any later one, or one after the program began its end by itself,
// is taken and nothing more: the end under way is the answer to it.
[[noreturn]] void ending_signals_take(int signals) {
    for (;;) {
        pollfd readable{signals, POLLIN, 0};
        (void)::poll(&readable, 1, -1);
        signalfd_siginfo taken{};
        const std::lock_guard gate(ending_gate());
        if (::read(signals, &taken, sizeof taken) != static_cast<ssize_t>(sizeof taken)) continue;
        if (ending.exchange(true)) continue;
        debug_log("exit: ending signal taken");
        if (ending_action()) ending_action()();
    }
}

}  // namespace

sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void program_ending_signals_hold() {
    const sigset_t signals = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool unless_program_ending(const std::function<void()>& answer) {
    const std::lock_guard gate(ending_gate());
    if (ending || ending_signal_pending()) return false;
    answer();
    return true;
}

void program_ending_mark() noexcept { ending = true; }

void program_ending_action(std::function<void()> stop) {
    const std::lock_guard gate(ending_gate());
    ending_action() = std::move(stop);
    if (ending && ending_action()) ending_action()();
}

bool program_ending() noexcept { return ending; }

void program_ending_on_signals() {
    static std::once_flag taken;
    std::call_once(taken, [] {
        program_ending_signals_hold();
        const sigset_t signals = ending_signals();
        const int fd = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd < 0) throw_errno("signalfd");
        // A child forked by a library starts with the two signals as it
        // would have without us, and so does every program started (see
        // child_signals.cpp); the process layer's children get an empty
        // mask anyway.
        ::pthread_atfork(nullptr, nullptr, [] {
            const sigset_t signals = ending_signals();
            ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        });
        std::thread(ending_signals_take, fd).detach();
    });
}

}  // namespace kestrova::platform
