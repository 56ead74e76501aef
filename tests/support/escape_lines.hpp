// Shell lines that each leave a process running out of reach of their
// launch's session, group and environment (a new session, an emptied or
// overwritten environment, a double fork). Each survivor carries a marker of
// its own in its command line, by which a test finds it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/proc_table.hpp"

namespace kestrova::testing {

struct EscapeLine {
    std::string name;
    std::string line;  // for bash
    // The survivor's command line, or its start before a blank.
    std::string survivor;
};

// `first_marker` and the six numbers after it must be used by no other test.
inline std::vector<EscapeLine> escape_lines(long first_marker) {
    const auto marker = [&](int row) { return std::to_string(first_marker + row); };
    const auto sleeper = [&](int row) { return "sleep " + marker(row); };
    // Zeroes its own environment through /proc/self/mem, then waits. Perl, not
    // an interpreter a version shim may stand in for: the shim's command line
    // would pass for the survivor's before the survivor runs.
    const std::string zeroing =
        "open(S, \"/proc/self/stat\"); @f = split(\" \", (split(/\\)/, <S>))[-1]); "
        "open(M, \"+<\", \"/proc/self/mem\"); sysseek(M, $f[47], 0); syswrite(M, \"\\0\" x ($f[48] - $f[47])); "
        "close(M); sleep 1000";
    return {
        {"env -i", "(env -i setsid " + sleeper(0) + " &)", sleeper(0)},
        {"env -u", "(env -u KESTROVA_LAUNCH setsid " + sleeper(1) + " &)", sleeper(1)},
        {"unset", "(unset KESTROVA_LAUNCH; setsid " + sleeper(2) + " &)", sleeper(2)},
        {"exec -c", "(exec -c setsid " + sleeper(3) + " &)", sleeper(3)},
        {"long $0", "(setsid perl -e '$0=\"d " + marker(4) + " \".(\"x\" x 3000); sleep 1000' &)", "d " + marker(4)},
        {"zeroed environment", "(setsid perl -e '" + zeroing + "' " + marker(5) + " &)",
         "perl -e " + zeroing + " " + marker(5)},
        {"double fork", "(env -i setsid sh -c '" + sleeper(6) + " &' &)", sleeper(6)},
    };
}

// The running processes that are `row`'s survivor.
inline std::vector<pid_t> escape_survivors(const EscapeLine& row) {
    return processes_where("cmdline", [&](const std::string& cmdline) {
        const std::string text = command_line_text(cmdline);
        return text == row.survivor || text.starts_with(row.survivor + " ");
    });
}

inline bool escape_survivor_running_becomes(const EscapeLine& row, bool running) {
    return test_support::wait_until([&] { return escape_survivors(row).empty() != running; });
}

// What a launch's process can do to its launch's reaper, which ends nothing
// then: the program ends the launch all the same.
struct ReaperFault {
    std::string name;
    int signal;
};

inline std::vector<ReaperFault> reaper_faults() { return {{"reaper killed", SIGKILL}, {"reaper stopped", SIGSTOP}}; }

// The launch reaper above `row`'s survivor, once the survivor is left to it;
// 0 when it never is.
inline pid_t escape_reaper(const EscapeLine& row) {
    pid_t reaper = 0;
    test_support::wait_until([&] {
        for (const pid_t survivor : escape_survivors(row)) {
            const auto entry = platform::proc_entry(survivor);
            if (entry &&
                platform::read_proc_file("/proc/" + std::to_string(entry->parent) + "/comm") == "kestrova-reaper\n")
                reaper = entry->parent;
        }
        return reaper != 0;
    });
    return reaper;
}

// Does `fault` to `reaper`; whether it took (the reaper ended or stopped).
inline bool reaper_fault_done(pid_t reaper, const ReaperFault& fault) {
    ::kill(reaper, fault.signal);
    return test_support::wait_until([&] {
        const auto entry = platform::proc_entry(reaper);
        return fault.signal == SIGSTOP ? entry && entry->stopped : !entry || entry->zombie;
    });
}

// Whether every process of `pids` has ended (a zombie has).
inline bool all_ended(const std::set<pid_t>& pids) {
    return test_support::wait_until([&] {
        for (const pid_t pid : pids)
            if (const auto entry = platform::proc_entry(pid); entry && !entry->zombie) return false;
        return true;
    });
}

}  // namespace kestrova::testing
