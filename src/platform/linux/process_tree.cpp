#include "platform/process_tree.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/linux/proc_scan.hpp"

namespace kestrova::platform {

namespace {

// A killed process may take a moment to die; the tree kill returns only once
// it has, within this bound.
constexpr auto kDeathWait = std::chrono::seconds(2);

// Waits until every pidfd reports its process ended, or the bound passes.
void wait_for_exits(std::vector<Fd>& pidfds) {
    const auto deadline = std::chrono::steady_clock::now() + kDeathWait;
    std::vector<pollfd> pending;
    for (auto& fd : pidfds) pending.push_back({fd.get(), POLLIN, 0});
    while (!pending.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(pending.data(), pending.size(), static_cast<int>(left.count())) <= 0) return;
        std::erase_if(pending, [](const pollfd& p) { return p.revents != 0; });
    }
}

}  // namespace

std::vector<pid_t> process_descendants(pid_t root) {
    const auto members = process_tree_members({root});
    return {members.begin(), members.end()};
}

void taskkill_process_tree(ChildProcess& child) {
    if (child.reaped()) return;
    const pid_t pid = child.pid();
    // Collect first: once the child dies, its children are re-parented and
    // the links to them are gone. The unreaped child keeps its pid and group.
    // A pidfd pins each process, so a recycled pid is never signalled.
    std::vector<Fd> pidfds;
    for (pid_t d : process_descendants(pid)) {
        Fd fd(static_cast<int>(::syscall(SYS_pidfd_open, d, 0)));
        if (fd) pidfds.push_back(std::move(fd));
    }
    ::kill(-pid, SIGKILL);
    for (auto& fd : pidfds) ::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0);
    child.signal(SIGKILL);
    child.wait();
    wait_for_exits(pidfds);
}

void stop_child_process(ChildProcess& child, StopTiming timing) {
    if (child.wait_for(timing.interval * timing.checks)) return;
    taskkill_process_tree(child);
}

}  // namespace kestrova::platform
