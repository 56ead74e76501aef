/*
 * Makes launch marks and looks for them in a process's environment, read from /proc.
 */
#include "platform/linux/launch_mark.hpp"

#include <algorithm>

#include "base/uuid.hpp"
#include "platform/linux/proc_scan.hpp"

namespace kestrova::platform {

std::string launch_mark_new() {
    std::string mark = uuid_v4();
    std::erase(mark, '-');
    return mark;
}

bool launch_marked(pid_t pid, std::string_view mark) {
    // The NUL put in front lets the first variable match like the others; NULs on both sides of
    // the entry rule out longer names or values.
    const std::string variables = '\0' + read_proc_file("/proc/" + std::to_string(pid) + "/environ");
    std::string entry(1, '\0');
    entry.append(kLaunchMarkVariable).append("=").append(mark).push_back('\0');
    return variables.find(entry) != std::string::npos;
}

}  // namespace kestrova::platform
