// Start time of the window: exec of `kestrova` until its page's first message
// reaches the back end, against the floor (webview_floor: an empty WebKitGTK
// window with one custom-scheme page and one reply handler), run alternately.
// Needs a display and a session bus, as the window tests do:
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- build/bench/start_bench [pairs]
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"

namespace {

using namespace kestrova;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* marker = "first page message";
// A bound against a window that never starts, not a speed goal.
constexpr auto start_bound = std::chrono::minutes(2);

// A private HOME and XDG folders, kept across the runs of one program so that
// both start with warm caches after the first pair.
struct Home {
    fs::path root;
    explicit Home(const std::string& name) {
        std::string pattern = (fs::temp_directory_path() / ("start-bench-" + name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root = pattern;
    }
    ~Home() { fs::remove_all(root); }
    std::map<std::string, std::string> env() const {
        return {{"HOME", root.string()},
                {"XDG_RUNTIME_DIR", root.string()},
                {"XDG_DATA_HOME", (root / "data").string()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_CACHE_HOME", (root / "cache").string()},
                {"G_MESSAGES_DEBUG", "kestrova"}};
    }
};

// Milliseconds from exec until `marker` appears on the program's stdout or
// stderr; the program's whole tree is ended before returning.
double time_to_first_message(const std::string& program, const Home& home) {
    platform::ProcessSpec launch{.argv = {program}, .env_set = home.env()};
    launch.stdout_mode = launch.stderr_mode = platform::Stdio::pipe;
    const auto start = Clock::now();
    auto child = platform::spawn_process(launch);
    std::string seen;
    pollfd fds[2] = {{child.stdout_fd().get(), POLLIN, 0}, {child.stderr_fd().get(), POLLIN, 0}};
    while (seen.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + start_bound - Clock::now());
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            platform::taskkill_process_tree(child);
            throw std::runtime_error(program + " did not hear from its page");
        }
        for (auto& fd : fds) {
            if (!(fd.revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t got = read(fd.fd, buffer, sizeof buffer);
            if (got <= 0) {
                fd.fd = -1;
                continue;
            }
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        if (fds[0].fd < 0 && fds[1].fd < 0) throw std::runtime_error(program + " ended before its page spoke");
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    platform::taskkill_process_tree(child);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display: run under xvfb-run -a dbus-run-session\n");
        return 2;
    }
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 7;
    // Further arguments: other kestrova builds to time in the same run (before
    // and after a change); the ratio of the last one is printed last.
    std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
    if (programs.empty()) programs.push_back(KESTROVA_BIN);
    Home floor_home("floor");
    std::vector<std::unique_ptr<Home>> homes;
    for (std::size_t p = 0; p < programs.size(); ++p) homes.push_back(std::make_unique<Home>("kestrova"));
    // One uncounted start each fills the font, shader and page caches.
    time_to_first_message(WEBVIEW_FLOOR_BIN, floor_home);
    for (std::size_t p = 0; p < programs.size(); ++p) time_to_first_message(programs[p], *homes[p]);
    std::vector<double> floor_ms;
    std::vector<std::vector<double>> app_ms(programs.size());
    for (int i = 0; i < pairs; ++i) {
        // The floor goes first in one pair and last in the next.
        if (i % 2 == 0) floor_ms.push_back(time_to_first_message(WEBVIEW_FLOOR_BIN, floor_home));
        for (std::size_t p = 0; p < programs.size(); ++p)
            app_ms[p].push_back(time_to_first_message(programs[p], *homes[p]));
        if (i % 2 == 1) floor_ms.push_back(time_to_first_message(WEBVIEW_FLOOR_BIN, floor_home));
        std::printf("pair %d: floor %.0f ms", i + 1, floor_ms.back());
        for (const auto& ms : app_ms) std::printf(", kestrova %.0f ms", ms.back());
        std::printf("\n");
    }
    const double floor = bench::median(floor_ms);
    std::printf("exec -> first page message, median of %d: floor %.0f ms\n", pairs, floor);
    for (std::size_t p = 0; p < programs.size(); ++p)
        std::printf("start: %s / floor = %.2f (%.0f ms)\n", programs[p].c_str(), bench::median(app_ms[p]) / floor,
                    bench::median(app_ms[p]));
    return 0;
}
