#pragma once

// What the window benchmarks share: a private home for one program, its start
// with the lines it prints watched, and the memory of its process tree.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_tree.hpp"

namespace kestrova::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A bound against a window that never gets there, not a speed goal.
constexpr auto window_bound = std::chrono::minutes(3);

// A private HOME and XDG folders; `workspaces` (a workspaces file's content)
// is stored when given, and the first-run tour is marked seen, as it is for a
// returning user.
struct Home {
    fs::path root;
    explicit Home(const std::string& name, const std::string& workspaces = {}) {
        std::string pattern = (fs::temp_directory_path() / ("window-bench-" + name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root = pattern;
        const fs::path app_data = root / "data" / "com.kestrova.workspace";
        fs::create_directories(app_data);
        std::ofstream(app_data / "onboarding-done");
        if (!workspaces.empty()) std::ofstream(app_data / "workspaces.json") << workspaces;
    }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;
    ~Home() { fs::remove_all(root); }
    std::map<std::string, std::string> env() const {
        return {{"HOME", root.string()},
                {"XDG_RUNTIME_DIR", root.string()},
                {"XDG_DATA_HOME", (root / "data").string()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_CACHE_HOME", (root / "cache").string()},
                {"G_MESSAGES_DEBUG", "kestrova"},
                // The program measured stays traceable: its memory maps are read without privileges.
                {"KESTROVA_DEBUGGABLE", "1"}};
    }
};

// A started program whose stdout and stderr are read for marker lines; its
// whole tree is ended with it.
class WatchedRun {
public:
    WatchedRun(std::vector<std::string> argv, const Home& home)
        : start_(Clock::now()), child_(platform::spawn_process(launch_of(std::move(argv), home))) {}
    WatchedRun(const WatchedRun&) = delete;
    WatchedRun& operator=(const WatchedRun&) = delete;
    ~WatchedRun() { platform::taskkill_process_tree(child_); }

    // Milliseconds from exec until `marker` has been printed.
    double wait_for(const std::string& marker) {
        pollfd fds[2] = {{child_.stdout_fd().get(), POLLIN, 0}, {child_.stderr_fd().get(), POLLIN, 0}};
        while (seen_.find(marker) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(start_ + window_bound - Clock::now());
            if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("no \"" + marker + "\" in time; it printed:\n" + seen_);
            for (auto& fd : fds) {
                if (!(fd.revents & (POLLIN | POLLHUP))) continue;
                char buffer[4096];
                const ssize_t got = read(fd.fd, buffer, sizeof buffer);
                if (got <= 0) {
                    fd.fd = -1;
                    continue;
                }
                seen_.append(buffer, static_cast<std::size_t>(got));
            }
            if (fds[0].fd < 0 && fds[1].fd < 0) throw std::runtime_error("ended before \"" + marker + "\":\n" + seen_);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    }

    pid_t pid() const { return child_.pid(); }

private:
    static platform::ProcessSpec launch_of(std::vector<std::string> argv, const Home& home) {
        platform::ProcessSpec launch;
        launch.argv = std::move(argv);
        launch.env_set = home.env();
        launch.stdout_mode = launch.stderr_mode = platform::Stdio::pipe;
        return launch;
    }

    Clock::time_point start_;
    platform::ChildProcess child_;
    std::string seen_;
};

// A field of /proc/<pid>/smaps_rollup in MB; 0 once the process is gone.
inline double rollup_mb(pid_t pid, const std::string& field) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string name;
    double kb = 0;
    while (rollup >> name) {
        if (name == field + ":" && rollup >> kb) return kb / 1024;
        rollup.ignore(1 << 12, '\n');
    }
    return 0;
}

inline std::string command_name(pid_t pid) {
    std::string comm;
    std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> comm;
    return comm;
}

// PSS in MB: all of it, and the part not backed by files. Other programs on
// the machine that map the same libraries (every WebKit and Chromium) take
// shares of the file-backed part, which moves it from run to run.
struct Pss {
    double all = 0;
    double own = 0;
};

// PSS of the program and every process below it (web, network and GPU
// processes, their sandbox helpers), leaving out the processes named in
// `left_out` and everything below them: the terminals' shells are the user's
// programs, not the window's.
inline Pss tree_pss(pid_t root, const std::set<std::string>& left_out = {}) {
    std::vector<pid_t> counted{root};
    std::set<pid_t> skipped;
    const auto below = platform::process_descendants(root);
    for (pid_t pid : below) {
        if (!left_out.count(command_name(pid))) continue;
        skipped.insert(pid);
        for (pid_t under : platform::process_descendants(pid)) skipped.insert(under);
    }
    for (pid_t pid : below)
        if (!skipped.count(pid)) counted.push_back(pid);
    Pss total;
    for (pid_t pid : counted) {
        const double all = rollup_mb(pid, "Pss");
        total.all += all;
        total.own += all - rollup_mb(pid, "Pss_File");
    }
    return total;
}

}  // namespace kestrova::bench
