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
    // The unreaped child keeps its pid and group, so its descendants are
    // found through it; once it is reaped, only what it left to the program
    // is still found, by its mark.
    const bool reaped = child.reaped();
    std::set<pid_t> roots;
    if (!reaped) roots.insert(child.pid());
    std::vector<Fd> pidfds = tree_members_kill(roots, 0, child.mark(), [&] {
        if (!reaped) ::kill(-child.pid(), SIGKILL);
    });
    child.signal(SIGKILL);
    child.wait();
    wait_for_exits(pidfds);
}

void stop_child_process(ChildProcess& child, StopTiming timing) {
    if (child.wait_for(timing.interval * timing.checks)) return;
    taskkill_process_tree(child);
}

}  // namespace kestrova::platform
