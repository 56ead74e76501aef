#include "platform/linux/proc_scan.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <sstream>

namespace kestrova::platform {

// Read with plain reads: the file streams throw from inside their buffer when a
// read fails, as it does once the process has exited.
std::string read_proc_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    std::array<char, 4096> buffer;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            text.clear();
            break;
        }
        text.append(buffer.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// From /proc/<pid>/stat: "pid (comm) state ppid pgrp session ..."; the command
// name may hold spaces and parentheses, so fields are read from the last ')'.
std::optional<ProcEntry> proc_entry(pid_t pid) {
    const std::string line = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    ProcEntry proc;
    pid_t group = 0;
    if (!(fields >> state >> proc.parent >> group >> proc.session) || state == 'X') return std::nullopt;
    proc.pid = pid;
    proc.zombie = state == 'Z';
    proc.stopped = state == 'T' || state == 't';
    return proc;
}

std::vector<ProcEntry> all_processes() {
    std::vector<ProcEntry> out;
    std::error_code ec;
    // Stepped with its error code: a read error ends the walk with what was
    // seen so far instead of throwing out of the caller (a terminal's close
    // holds its table meanwhile).
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto proc = proc_entry(static_cast<pid_t>(std::stol(name)))) out.push_back(*proc);
    }
    return out;
}

std::set<pid_t> process_tree_members(const std::set<pid_t>& roots) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& p : all_processes())
        if (!p.zombie) children.emplace(p.parent, p.pid);
    std::set<pid_t> found;
    std::vector<pid_t> pending(roots.begin(), roots.end());
    while (!pending.empty()) {
        const pid_t current = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(current);
        // Each process has one parent, so each is reached once per root above it.
        for (auto it = first; it != last; ++it)
            if (found.insert(it->second).second) pending.push_back(it->second);
    }
    for (pid_t root : roots) found.erase(root);
    return found;
}

bool kill_descendants(const std::set<pid_t>& roots) {
    const std::set<pid_t> tree = process_tree_members(roots);
    for (const pid_t pid : tree) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) continue;
        const auto now = proc_entry(pid);
        if (now && (roots.contains(now->parent) || tree.contains(now->parent)))
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        ::close(pidfd);
    }
    return !tree.empty();
}

}  // namespace kestrova::platform
