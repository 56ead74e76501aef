#include "platform/linux/program_ending.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/linux/errno_error.hpp"
#include "platform/single_instance.hpp"

namespace kestrova::platform {

namespace {

std::atomic<bool> ending{false};

sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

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

// Hands a signal taken to the disposition in place now: the front end's
// handler, or the default, which ends the process as the signal would have.
void ending_signal_deliver(const signalfd_siginfo& taken) {
    const int signal = static_cast<int>(taken.ssi_signo);
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    if (now.sa_flags & SA_SIGINFO) {
        siginfo_t info{};
        info.si_signo = signal;
        info.si_code = taken.ssi_code;
        info.si_pid = static_cast<pid_t>(taken.ssi_pid);
        info.si_uid = static_cast<uid_t>(taken.ssi_uid);
        if (now.sa_sigaction) now.sa_sigaction(signal, &info, nullptr);
    } else if (now.sa_handler == SIG_DFL) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    } else if (now.sa_handler != SIG_IGN) {
        now.sa_handler(signal);
    }
}

[[noreturn]] void ending_signals_take(int signals) {
    for (;;) {
        pollfd readable{signals, POLLIN, 0};
        (void)::poll(&readable, 1, -1);
        signalfd_siginfo taken{};
        bool took = false;
        {
            const std::lock_guard gate(ending_gate());
            took = ::read(signals, &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken);
            if (took) ending = true;
        }
        if (took) ending_signal_deliver(taken);
    }
}

}  // namespace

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

bool program_ending() noexcept { return ending; }

void program_ending_on_signals() {
    static std::once_flag taken;
    std::call_once(taken, [] {
        program_ending_signals_hold();
        const sigset_t signals = ending_signals();
        const int fd = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd < 0) throw_errno("signalfd");
        // A child forked by a library starts with the two signals as it
        // would have without us; the process layer's children get an empty
        // mask anyway.
        ::pthread_atfork(nullptr, nullptr, [] {
            const sigset_t signals = ending_signals();
            ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        });
        std::thread(ending_signals_take, fd).detach();
    });
}

}  // namespace kestrova::platform
