/*
 * Lists a process tree from a scan, and stops a child by waiting interval times checks for it
 * before its launch is ended.
 */
#include "platform/process_tree.hpp"

#include "platform/linux/proc_scan.hpp"

namespace kestrova::platform {

std::vector<pid_t> process_descendants(pid_t root) {
    const auto members = process_tree_members({root});
    return {members.begin(), members.end()};
}

void taskkill_process_tree(ChildProcess& child) { child.end_launch(); }

void stop_child_process(ChildProcess& child, StopTiming timing) {
    if (child.wait_for(timing.interval * timing.checks)) return;
    taskkill_process_tree(child);
}

}  // namespace kestrova::platform
