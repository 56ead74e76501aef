#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The process table as /proc shows it, for the tree kills.
namespace kestrova::platform {

class Fd;

struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
    bool zombie = false;  // ended, not yet reaped
};

// The whole of a /proc file, or "" when it cannot be read: the process may
// have gone between listing and reading, which the kernel reports as ESRCH.
std::string read_proc_file(const std::filesystem::path& file);

// Every process, zombies included.
std::vector<ProcEntry> all_processes();

// The descendants of `roots` (the roots left out); when `session` is not 0,
// the other members of that session; and when `mark` is not empty, the
// processes this program adopted whose environment carries that launch mark
// (see launch_mark_entry), with their descendants. Zombies are left out.
std::set<pid_t> process_tree_members(const std::set<pid_t>& roots, pid_t session = 0, std::string_view mark = {});

// SIGKILL to the members of a tree (as process_tree_members finds them), in
// rounds: a round catches what the previous one's processes started before
// they died. Each member is pinned by a pidfd before anything dies, so a
// recycled pid is never signalled; `roots_kill` signals the roots themselves
// once the first members are pinned. Returns the members' pidfds.
std::vector<Fd> tree_members_kill(std::set<pid_t> roots, pid_t session, std::string_view mark,
                                  const std::function<void()>& roots_kill);

}  // namespace kestrova::platform
