#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "platform/linux/proc_scan.hpp"
#include "platform/pty.hpp"

namespace kestrova::platform {

namespace {

// Rounds of look-and-kill: a round catches what the previous one's processes
// started before they died. Killed processes start nothing, so few are needed.
constexpr int kMaxRounds = 16;

}  // namespace

std::optional<std::string> SessionKiller::kill() const {
    // Collect before anything dies: a dead parent's children are re-parented
    // and the links to them are gone (a child that left the session with
    // setsid is then found nowhere). A pidfd pins each process, so a recycled
    // pid is never signalled.
    std::set<pid_t> known{leader_};
    std::vector<Fd> pinned;
    const auto collect = [&] {
        const std::size_t before = pinned.size();
        for (pid_t pid : process_tree_members(known, leader_)) {
            if (!known.insert(pid).second) continue;
            Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
            if (pidfd) pinned.push_back(std::move(pidfd));
        }
        return before;
    };
    std::size_t fresh_from = collect();
    std::optional<std::string> error;
    if (::syscall(SYS_pidfd_send_signal, leader_pidfd_->get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        error = std::system_category().message(errno);
    for (int round = 0; round < kMaxRounds && fresh_from < pinned.size(); ++round) {
        for (std::size_t i = fresh_from; i < pinned.size(); ++i)
            ::syscall(SYS_pidfd_send_signal, pinned[i].get(), SIGKILL, nullptr, 0);
        // What the killed processes started before they died.
        fresh_from = collect();
    }
    return error;
}

}  // namespace kestrova::platform
