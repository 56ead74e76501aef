#include "platform/linux/launch_keeper.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/proc_scan.hpp"
#include "platform/linux/reaper_protocol.hpp"
#include "platform/process.hpp"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a reaper asked to end its launch may take before it is killed:
// ending takes milliseconds; one found stopped is killed at once.
constexpr auto kEndAnswerBound = std::chrono::seconds(5);
// How long a launch's start may take: an exec on a loaded machine can be
// slow, and a start killed for slowness fails.
constexpr auto kStartAnswerBound = std::chrono::seconds(60);
// How often the reapers asked to end are looked at meanwhile, and how long a
// sweep waits for what it killed before it looks again.
constexpr int kLookAgainMs = 20;
// A process stuck in the kernel cannot die: the sweep gives up on it then.
constexpr auto kSweepBound = std::chrono::seconds(5);
// P_PIDFD, which this C library does not name yet.
constexpr idtype_t kByPidfd = static_cast<idtype_t>(3);
// The epoll key of the keeper's own wake-up; reapers count from 1.
constexpr std::uint64_t kWakeKey = 0;

namespace reaper = kestrova::platform::reaper;

Fd pidfd_of(pid_t pid) { return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

void send_kill(const Fd& pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0); }

// Debugging: a tracer attached from the start (the program run under gdb or
// strace), or KESTROVA_DEBUGGABLE=1 at the start, to attach one later or read
// the program's memory maps from outside (the memory benchmarks do).
bool debugging() {
    if (const char* asked = std::getenv("KESTROVA_DEBUGGABLE"); asked && std::string_view(asked) == "1") return true;
    const std::string status = read_proc_file("/proc/self/status");
    const auto at = status.find("TracerPid:");
    return at != std::string::npos && std::strtol(status.c_str() + at + 10, nullptr, 10) != 0;
}

// The hard limit a process carries of the launch mark's resource.
std::optional<rlim_t> launch_mark(pid_t pid) {
    rlimit limit{};
    if (::prlimit(pid, reaper::kMarkResource, nullptr, &limit) != 0) return std::nullopt;
    return limit.rlim_max;
}

struct Watched {
    pid_t pid = -1;
    Fd pidfd;
    bool exited = false;  // seen ended; its owner reaps it
    bool let_go = false;  // the keeper reaps it
    std::optional<Clock::time_point> answer_by;
};

class Keeper {
public:
    // Never destroyed: its thread runs until the program's end.
    static Keeper& get() {
        static Keeper* const keeper = new Keeper();
        return *keeper;
    }

    // Runs `task` on the keeper's thread; returns once it ran.
    void run(const std::function<void()>& task) {
        if (std::this_thread::get_id() == thread_.load()) return task();
        std::promise<void> done;
        {
            std::lock_guard lock(mutex_);
            tasks_.emplace_back([&task, &done] {
                task();
                done.set_value();
            });
        }
        wake();
        done.get_future().wait();
    }

    std::uint64_t watch(pid_t pid) {
        Fd pidfd = pidfd_of(pid);
        std::lock_guard lock(mutex_);
        const std::uint64_t id = next_id_++;
        epoll_event event{EPOLLIN, {.u64 = id}};
        if (pidfd) ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, pidfd.get(), &event);
        reapers_.emplace(id, Watched{pid, std::move(pidfd), false, false, std::nullopt});
        return id;
    }

    // The reaper must answer within `bound` (or by an earlier time already set).
    void await_answer(std::uint64_t id, Clock::duration bound) {
        {
            std::lock_guard lock(mutex_);
            const auto it = reapers_.find(id);
            if (it == reapers_.end() || it->second.exited) return;
            auto& by = it->second.answer_by;
            by = std::min(by.value_or(Clock::time_point::max()), Clock::now() + bound);
        }
        wake();
    }

    void answered(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (const auto it = reapers_.find(id); it != reapers_.end()) it->second.answer_by.reset();
    }

    void reaped(std::uint64_t id, int status) {
        {
            std::lock_guard lock(mutex_);
            reapers_.erase(id);
        }
        if (WIFSIGNALED(status)) run([this] { sweep(); });
    }

    void let_go(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        const auto it = reapers_.find(id);
        if (it == reapers_.end()) return;
        if (!it->second.exited) {
            it->second.let_go = true;
            return;
        }
        ::waitpid(it->second.pid, nullptr, 0);
        reapers_.erase(it);
    }

private:
    Keeper() {
        // Whatever a reaper that died leaves comes here, not to the system.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // No other process of the user's may trace this one, read its memory
        // or copy its descriptors (a reaper's socket among them).
        if (!debugging()) ::prctl(PR_SET_DUMPABLE, 0);
        rlimit own{};
        if (::getrlimit(reaper::kMarkResource, &own) == 0) own_mark_ = own.rlim_max;
        wake_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        epoll_ = Fd(::epoll_create1(EPOLL_CLOEXEC));
        epoll_event event{EPOLLIN, {.u64 = kWakeKey}};
        if (!wake_ || !epoll_ || ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0)
            throw std::system_error(errno, std::generic_category(), "epoll");
        std::thread looking([this] {
            thread_ = std::this_thread::get_id();
            loop();
        });
        looking.detach();
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    }

    [[noreturn]] void loop() {
        for (;;) {
            epoll_event events[16];
            const int n = ::epoll_wait(epoll_.get(), events, 16, any_asked() ? kLookAgainMs : -1);
            bool left = false;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kWakeKey)
                    run_tasks();
                else
                    left = reaper_ended(events[i].data.u64) || left;
            }
            look_at_asked();
            if (left) sweep();
        }
    }

    void run_tasks() {
        std::uint64_t count = 0;
        [[maybe_unused]] auto got = ::read(wake_.get(), &count, sizeof count);
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (const auto& task : tasks) task();
    }

    bool any_asked() {
        std::lock_guard lock(mutex_);
        for (const auto& [id, watched] : reapers_)
            if (watched.answer_by && !watched.exited) return true;
        return false;
    }

    // Whether the reaper was killed: then it may have left processes here.
    bool reaper_ended(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        const auto it = reapers_.find(id);
        if (it == reapers_.end() || it->second.exited) return false;
        Watched& watched = it->second;
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, watched.pidfd.get(), nullptr);
        watched.exited = true;
        siginfo_t info{};
        if (watched.let_go) {
            ::waitid(kByPidfd, static_cast<id_t>(watched.pidfd.get()), &info, WEXITED);
            reapers_.erase(it);
            return info.si_code != CLD_EXITED;
        }
        // Its owner reaps it; a look here leaves it for the owner.
        const bool seen =
            ::waitid(kByPidfd, static_cast<id_t>(watched.pidfd.get()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0;
        watched.pidfd.reset();
        return seen && info.si_code != CLD_EXITED;
    }

    // Reapers asked to end that are stopped, or past their bound, are killed;
    // their deaths come back as ends.
    void look_at_asked() {
        std::lock_guard lock(mutex_);
        for (auto& [id, watched] : reapers_) {
            if (watched.exited || !watched.answer_by) continue;
            const auto now = proc_entry(watched.pid);
            if (!now || now->zombie || (!now->stopped && Clock::now() < *watched.answer_by)) continue;
            send_kill(watched.pidfd);
            watched.answer_by.reset();
        }
    }

    // Ends what dead reapers left here: every child of this program that
    // carries a contained launch's mark, with everything below it, round after
    // round, and reaps what ended among them and among what detached
    // launches left. Runs on the keeper's thread only, so no reaper is
    // started (and marked) meanwhile without being known.
    void sweep() {
        if (own_mark_ < reaper::kContainedMark) return;
        const pid_t self = ::getpid();
        const auto give_up = Clock::now() + kSweepBound;
        for (;;) {
            std::set<pid_t> reapers;
            {
                std::lock_guard lock(mutex_);
                for (const auto& [id, watched] : reapers_) reapers.insert(watched.pid);
            }
            std::set<pid_t> roots;
            std::vector<pollfd> killed;
            std::vector<Fd> pinned;
            for (const auto& proc : all_processes()) {
                if (proc.parent != self || reapers.contains(proc.pid)) continue;
                Fd pidfd = pidfd_of(proc.pid);
                const auto now = proc_entry(proc.pid);
                const auto mark = launch_mark(proc.pid);
                // The program's own children carry its limit.
                if (!pidfd || !now || now->parent != self || !mark || *mark >= own_mark_) continue;
                if (now->zombie) {
                    siginfo_t info{};
                    ::waitid(kByPidfd, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG);
                    continue;
                }
                // What a detached launch left is the user's: it runs on.
                if (*mark == own_mark_ - reaper::kDetachedMark) continue;
                send_kill(pidfd);
                roots.insert(proc.pid);
                killed.push_back({pidfd.get(), POLLIN, 0});
                pinned.push_back(std::move(pidfd));
            }
            if (roots.empty()) return;
            kill_descendants(roots);
            if (Clock::now() > give_up) return;
            ::poll(killed.data(), killed.size(), kLookAgainMs);
        }
    }

    std::mutex mutex_;
    std::map<std::uint64_t, Watched> reapers_;
    std::uint64_t next_id_ = kWakeKey + 1;
    std::deque<std::function<void()>> tasks_;
    Fd wake_;
    Fd epoll_;
    std::atomic<std::thread::id> thread_;
    rlim_t own_mark_ = 0;
};

}  // namespace

void launch_keeper_start() { Keeper::get(); }

int keeper_spawn(const std::function<int(pid_t&)>& spawn, KeptReaper& started) {
    Keeper& keeper = Keeper::get();
    int rc = 0;
    keeper.run([&] {
        rc = spawn(started.pid);
        if (rc == 0) started.id = keeper.watch(started.pid);
    });
    return rc;
}

void keeper_end_asked(std::uint64_t id) { Keeper::get().await_answer(id, kEndAnswerBound); }

void keeper_start_awaited(std::uint64_t id) { Keeper::get().await_answer(id, kStartAnswerBound); }

void keeper_answered(std::uint64_t id) { Keeper::get().answered(id); }

void keeper_reaped(std::uint64_t id, int status) { Keeper::get().reaped(id, status); }

void keeper_let_go(std::uint64_t id) { Keeper::get().let_go(id); }

}  // namespace kestrova::platform
