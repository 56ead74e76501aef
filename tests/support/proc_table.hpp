// Finds a test's processes by what /proc shows of them; processes that exit
// while the table is read are simply not listed.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/proc_scan.hpp"
#include "tests/support/wait_until.hpp"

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

// A command line as a shell shows it: the arguments joined by blanks.
inline std::string command_line_text(std::string cmdline) {
    if (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    return cmdline;
}

// The processes whose command line names `needle`.
inline std::vector<pid_t> processes_naming(const std::string& needle) {
    return processes_where(
        "cmdline", [&](const std::string& line) { return command_line_text(line).find(needle) != std::string::npos; });
}

// The processes whose whole command line is `command` ("sleep 100").
inline std::vector<pid_t> processes_running(const std::string& command) {
    return processes_where("cmdline", [&](const std::string& line) { return command_line_text(line) == command; });
}

// The processes whose environment holds exactly `entry` ("NAME=value").
inline std::vector<pid_t> processes_with_env(const std::string& entry) {
    const std::string item = '\0' + entry + '\0';
    return processes_where(
        "environ", [&](const std::string& environ) { return ('\0' + environ).find(item) != std::string::npos; });
}

// SIGINT and SIGTERM, as bits of a signal set /proc shows.
inline constexpr unsigned long long kEndingSignals = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
// SIGHUP, SIGUSR1 and SIGUSR2: held back together only by a thread that holds
// every signal back (a library's worker, or a thread starting a thread).
inline constexpr unsigned long long kEverySignalMark =
    (1ull << (SIGHUP - 1)) | (1ull << (SIGUSR1 - 1)) | (1ull << (SIGUSR2 - 1));

// The signal set of `field` ("SigBlk", "SigIgn", "SigCgt") in the text of a
// /proc status file; nullopt when the text has none (the process is gone).
inline std::optional<unsigned long long> status_signals(const std::string& status, const std::string& field) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return std::nullopt;
}

// Waits until some process runs `command` (`present`) or none does.
inline bool processes_running_become(const std::string& command, bool present) {
    return test_support::wait_until([&] { return processes_running(command).empty() != present; });
}

}  // namespace kestrova::testing
