#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/pty.hpp"

namespace kestrova::platform {

namespace {

// Rounds of look-and-kill: a round catches what the previous one's processes
// started before they died. Killed processes start nothing, so few are needed.
constexpr int kMaxRounds = 16;

struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
};

// Live (not yet zombie) processes from /proc/<pid>/stat: "pid (comm) state
// ppid pgrp session ..."; the command name may hold spaces and parentheses.
std::vector<ProcEntry> live_processes() {
    std::vector<ProcEntry> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        char state = 0;
        ProcEntry proc;
        pid_t group = 0;
        if (!(fields >> state >> proc.parent >> group >> proc.session) || state == 'Z' || state == 'X') continue;
        proc.pid = static_cast<pid_t>(std::stol(name));
        out.push_back(proc);
    }
    return out;
}

// The session's members and the leader's descendants, the leader itself left out.
std::vector<pid_t> targets(pid_t leader) {
    const auto procs = live_processes();
    std::multimap<pid_t, pid_t> children;
    std::set<pid_t> found;
    for (const auto& p : procs) {
        children.emplace(p.parent, p.pid);
        if (p.session == leader && p.pid != leader) found.insert(p.pid);
    }
    std::vector<pid_t> pending{leader};
    while (!pending.empty()) {
        const pid_t current = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(current);
        for (auto it = first; it != last; ++it) {
            found.insert(it->second);
            pending.push_back(it->second);
        }
    }
    return {found.begin(), found.end()};
}

}  // namespace

std::optional<std::string> SessionKiller::kill() const {
    std::optional<std::string> error;
    if (::syscall(SYS_pidfd_send_signal, leader_pidfd_->get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        error = std::system_category().message(errno);
    std::set<pid_t> signalled;
    for (int round = 0; round < kMaxRounds; ++round) {
        bool fresh = false;
        for (pid_t pid : targets(leader_)) {
            fresh = signalled.insert(pid).second || fresh;
            // A pidfd pins the process, so a recycled pid is never signalled.
            Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
            if (pidfd) ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
        }
        if (!fresh) break;
    }
    return error;
}

}  // namespace kestrova::platform
