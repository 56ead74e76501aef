// Finds a test's processes by what /proc shows of them; processes that exit
// while the table is read are simply not listed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/proc_scan.hpp"

namespace kestrova::testing {

// The processes whose /proc/<pid>/`file` ("cmdline", "environ") satisfies `holds`.
inline std::vector<pid_t> processes_where(const std::string& file,
                                          const std::function<bool(const std::string&)>& holds) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (holds(platform::read_proc_file(entry.path() / file))) found.push_back(std::stoi(name));
    }
    return found;
}

// The processes whose command line names `needle`.
inline std::vector<pid_t> processes_naming(const std::string& needle) {
    return processes_where("cmdline", [&](const std::string& line) { return line.find(needle) != std::string::npos; });
}

// The processes whose environment holds exactly `entry` ("NAME=value").
inline std::vector<pid_t> processes_with_env(const std::string& entry) {
    const std::string item = '\0' + entry + '\0';
    return processes_where(
        "environ", [&](const std::string& environ) { return ('\0' + environ).find(item) != std::string::npos; });
}

}  // namespace kestrova::testing
