#include "platform/child_subreaper.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/launch_mark.hpp"
#include "platform/linux/own_children.hpp"
#include "platform/linux/proc_scan.hpp"

namespace kestrova::platform {

namespace {

// An ended child that is not for the reaper waits for its own owner: the
// reaper looks again after this pause, doubled up to the cap while it stays.
constexpr auto kFirstPause = std::chrono::milliseconds(10);
constexpr auto kLongestPause = std::chrono::seconds(1);
// With no child at all, only a launch brings one; a library's child (the
// window's web processes) is noticed after this wait.
constexpr auto kChildlessWait = std::chrono::seconds(30);

// Reaps the ended children that were handed over: not started by us, and
// not in the program's own session, where the children of its libraries
// (GLib, WebKit) live; every launch of ours starts a session of its own.
bool reap_adopted(pid_t self, pid_t own_session) {
    bool reaped = false;
    const auto gate = own_children_gate();
    for (const auto& p : all_processes()) {
        if (p.parent != self || !p.zombie || p.session == own_session || own_child(p.pid)) continue;
        if (::waitpid(p.pid, nullptr, WNOHANG) == p.pid) reaped = true;
    }
    return reaped;
}

[[noreturn]] void reaper_loop() {
    const pid_t self = ::getpid();
    const pid_t own_session = ::getsid(0);
    auto pause = kFirstPause;
    for (;;) {
        siginfo_t ended{};
        // Returns once some child has ended, and leaves it unreaped.
        if (::waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) != 0) {
            if (errno != EINTR) own_children_wait(kChildlessWait);
            continue;
        }
        if (reap_adopted(self, own_session)) {
            pause = kFirstPause;
            continue;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
    }
}

}  // namespace

void child_subreaper_start() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Started from a launch of another Kestrova, the program must not pass its mark on.
        ::unsetenv(std::string(kLaunchMarkVariable).c_str());
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::thread(reaper_loop).detach();
    });
}

}  // namespace kestrova::platform
