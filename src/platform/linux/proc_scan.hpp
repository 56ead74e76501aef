#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The process table as /proc shows it, for the tree kills.
namespace kestrova::platform {

struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
};

// The whole of a /proc file, or "" when it cannot be read: the process may
// have gone between listing and reading, which the kernel reports as ESRCH.
std::string read_proc_file(const std::filesystem::path& file);

// Live (not yet zombie) processes.
std::vector<ProcEntry> live_processes();

// The descendants of `roots` (the roots left out) and, when `session` is not
// 0, the other members of that session.
std::set<pid_t> process_tree_members(const std::set<pid_t>& roots, pid_t session = 0);

}  // namespace kestrova::platform
