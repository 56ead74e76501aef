#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The process table as /proc shows it, for the tree walks (also of the
// launch reaper, which builds this file into its own small program).
namespace kestrova::platform {

struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
    bool zombie = false;   // ended, not yet reaped
    bool stopped = false;  // stopped by a signal or a tracer
};

// The whole of a /proc file, or "" when it cannot be read: the process may
// have gone between listing and reading, which the kernel reports as ESRCH.
std::string read_proc_file(const std::filesystem::path& file);

// One process as its /proc/<pid>/stat shows it now; nullopt once it is gone.
std::optional<ProcEntry> proc_entry(pid_t pid);

// Every process, zombies included.
std::vector<ProcEntry> all_processes();

// The descendants of `roots` (the roots left out). Zombies are left out.
std::set<pid_t> process_tree_members(const std::set<pid_t>& roots);

// SIGKILL to every live descendant of `roots`, the roots left out. Each is
// pinned by a pidfd and its parent read again, so a pid reused since the
// table was read is never signalled. Whether there was any.
bool kill_descendants(const std::set<pid_t>& roots);

}  // namespace kestrova::platform
