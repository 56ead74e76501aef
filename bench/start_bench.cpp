// Start time of the window: exec of `kestrova` until its page's first message
// reaches the back end, and until the page is ready (its first screen drawn
// with the workspaces, every listener in place), against the floor
// (webview_floor: an empty WebKitGTK window with one custom-scheme page and one
// reply handler, whose first message is also its first screen), run alternately.
// Needs a display and a session bus, as the window tests do:
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- build/bench/start_bench [pairs] [kestrova...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "bench/window_run.hpp"

namespace {

using namespace kestrova;

struct Start {
    double message_ms;
    double ready_ms;
};

Start start_once(const std::string& program, const bench::Home& home, bool floor) {
    bench::WatchedRun run({program}, home);
    const double message = run.wait_for("first page message");
    return {message, floor ? message : run.wait_for("page ready")};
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
    // Homes are kept across the runs of one program, so that both start with
    // warm caches after the first pair.
    bench::Home floor_home("floor");
    std::vector<std::unique_ptr<bench::Home>> homes;
    for (std::size_t p = 0; p < programs.size(); ++p) homes.push_back(std::make_unique<bench::Home>("kestrova"));
    // One uncounted start each fills the font, shader and page caches.
    start_once(WEBVIEW_FLOOR_BIN, floor_home, true);
    for (std::size_t p = 0; p < programs.size(); ++p) start_once(programs[p], *homes[p], false);
    std::vector<double> floor_ms;
    std::vector<std::vector<Start>> app(programs.size());
    for (int i = 0; i < pairs; ++i) {
        // The floor goes first in one pair and last in the next.
        if (i % 2 == 0) floor_ms.push_back(start_once(WEBVIEW_FLOOR_BIN, floor_home, true).ready_ms);
        for (std::size_t p = 0; p < programs.size(); ++p) app[p].push_back(start_once(programs[p], *homes[p], false));
        if (i % 2 == 1) floor_ms.push_back(start_once(WEBVIEW_FLOOR_BIN, floor_home, true).ready_ms);
        std::printf("pair %d: floor %.0f ms", i + 1, floor_ms.back());
        for (const auto& starts : app)
            std::printf(", kestrova message %.0f ms ready %.0f ms", starts.back().message_ms, starts.back().ready_ms);
        std::printf("\n");
    }
    // Ratios are taken within a pair, whose starts saw alike loads of the
    // machine, then their median.
    auto ratio = [&](std::size_t p, double Start::*kind) {
        std::vector<double> ratios;
        for (int i = 0; i < pairs; ++i) ratios.push_back(app[p][i].*kind / floor_ms[i]);
        return bench::median(ratios);
    };
    std::printf("floor: exec -> first page message, median of %d: %.0f ms\n", pairs, bench::median(floor_ms));
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::vector<double> message, ready;
        for (const auto& start : app[p]) {
            message.push_back(start.message_ms);
            ready.push_back(start.ready_ms);
        }
        std::printf("%s: exec -> first page message %.0f ms (%.2f x), exec -> first screen %.0f ms\n",
                    programs[p].c_str(), bench::median(message), ratio(p, &Start::message_ms), bench::median(ready));
    }
    for (std::size_t p = 0; p < programs.size(); ++p)
        std::printf("first screen: %s / floor = %.2f (goal <= 1.2)\n", programs[p].c_str(), ratio(p, &Start::ready_ms));
    return 0;
}
