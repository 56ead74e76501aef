#include "platform/linux/proc_scan.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/linux/launch_mark.hpp"
#include "platform/process.hpp"

namespace kestrova::platform {

namespace {
constexpr int kMaxKillRounds = 16;
}

// Read with plain reads: the file streams throw from inside their buffer when a
// read fails, as it does once the process has exited.
std::string read_proc_file(const std::filesystem::path& file) {
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string text;
    std::array<char, 4096> buffer;
    for (ssize_t got; (got = ::read(fd.get(), buffer.data(), buffer.size())) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            text.clear();
            break;
        }
        text.append(buffer.data(), static_cast<size_t>(got));
    }
    return text;
}

// From /proc/<pid>/stat: "pid (comm) state ppid pgrp session ..."; the command
// name may hold spaces and parentheses, so fields are read from the last ')'.
std::vector<ProcEntry> all_processes() {
    std::vector<ProcEntry> out;
    std::error_code ec;
    // Stepped with its error code: a read error ends the walk with what was
    // seen so far instead of throwing out of the caller (a terminal's close
    // holds its table meanwhile).
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = read_proc_file(it->path() / "stat");
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        char state = 0;
        ProcEntry proc;
        pid_t group = 0;
        if (!(fields >> state >> proc.parent >> group >> proc.session) || state == 'X') continue;
        proc.pid = static_cast<pid_t>(std::stol(name));
        proc.zombie = state == 'Z';
        out.push_back(proc);
    }
    return out;
}

std::set<pid_t> process_tree_members(const std::set<pid_t>& roots, pid_t session, std::string_view mark) {
    const pid_t self = ::getpid();
    std::multimap<pid_t, pid_t> children;
    std::set<pid_t> found;
    std::vector<pid_t> pending(roots.begin(), roots.end());
    for (const auto& p : all_processes()) {
        if (p.zombie) continue;
        children.emplace(p.parent, p.pid);
        if (session != 0 && p.session == session && p.pid != session) found.insert(p.pid);
        // Left to this program when its parent ended: only the mark still ties it to its launch.
        if (!mark.empty() && p.parent == self && !roots.contains(p.pid) && launch_marked(p.pid, mark)) {
            found.insert(p.pid);
            pending.push_back(p.pid);
        }
    }
    while (!pending.empty()) {
        const pid_t current = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(current);
        // Each process has one parent, so each is reached once per root above it.
        for (auto it = first; it != last; ++it) {
            found.insert(it->second);
            pending.push_back(it->second);
        }
    }
    for (pid_t root : roots) found.erase(root);
    return found;
}

std::vector<Fd> tree_members_kill(std::set<pid_t> roots, pid_t session, std::string_view mark,
                                  const std::function<void()>& roots_kill) {
    std::set<pid_t> known = std::move(roots);
    std::vector<Fd> pinned;
    const auto collect = [&] {
        const std::size_t before = pinned.size();
        for (pid_t pid : process_tree_members(known, session, mark)) {
            if (!known.insert(pid).second) continue;
            Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
            if (pidfd) pinned.push_back(std::move(pidfd));
        }
        return before;
    };
    std::size_t fresh_from = collect();
    roots_kill();
    // Killed processes start nothing, so few rounds are ever needed.
    for (int round = 0; round < kMaxKillRounds && fresh_from < pinned.size(); ++round) {
        for (std::size_t i = fresh_from; i < pinned.size(); ++i)
            ::syscall(SYS_pidfd_send_signal, pinned[i].get(), SIGKILL, nullptr, 0);
        fresh_from = collect();
    }
    return pinned;
}

}  // namespace kestrova::platform
