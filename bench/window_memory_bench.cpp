// Memory of the window per terminal: PSS of the whole process tree (program,
// web, network and GPU processes; not the terminals' shells) 10 s after the
// page is idle with an empty workspace, with one bash terminal open and with
// five, all in view, against the floor (webview_floor: an empty WebKitGTK
// window with one custom-scheme page and one reply handler), in rounds that
// alternate them. Needs a display and a session bus, as the window tests do:
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- build/bench/window_memory_bench [rounds] [bench...]
// Each kestrova window is this program started again with --window N: the
// program's own window and back end, as main() wires them, opening N
// terminals through its page as a click on "Abrir terminal" does. Further
// arguments are other builds of this benchmark (before and after a change),
// measured in the same rounds; the ratios of the last one are printed last.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands/dispatcher.hpp"
#include "bench/timing.hpp"
#include "bench/window_run.hpp"
#include "shell/desktop/desktop_frontend.hpp"
#include "wiring/app_setup.hpp"
#include "wiring/command_table.hpp"
#include "wiring/managed_states.hpp"
#include "wiring/window_events.hpp"

namespace {

using namespace kestrova;

constexpr const char* open_marker = "terminals open";
constexpr auto settle = std::chrono::seconds(10);
constexpr guint poll_ms = 100;

// Terminals of the size the instance dialog gives, two to a row at the zoom
// that shows all five in the 1280 x 800 screen.
std::string workspaces(int terminals) {
    nlohmann::json nodes = nlohmann::json::array();
    for (int n = 0; n < terminals; ++n) {
        char id[40];
        std::snprintf(id, sizeof id, "aaaa0000-0000-4000-8000-%012d", n);
        nodes.push_back({{"id", id},
                         {"type", "terminal"},
                         {"dragHandle", ".terminal-drag"},
                         {"position", {{"x", 40 + (n % 2) * 700}, {"y", 40 + (n / 2) * 460}}},
                         {"style", {{"width", 660}, {"height", 430}}},
                         {"data",
                          {{"name", "Instância " + std::to_string(n + 1)},
                           {"tool", "shell"},
                           {"shell", "bash"},
                           {"role", "Livre"},
                           {"instructions", ""},
                           {"cwd", ""}}}});
    }
    nlohmann::json workspace = {{"id", "cccc0000-0000-4000-8000-000000000000"},
                                {"name", "Bench"},
                                {"cwd", ""},
                                {"instructions", ""},
                                {"nodes", nodes},
                                {"edges", nlohmann::json::array()},
                                {"viewport", {{"x", 0}, {"y", 0}, {"zoom", 0.55}}}};
    return nlohmann::json{{"version", 1}, {"global", ""}, {"workspaces", {workspace}}}.dump();
}

// The page, once its canvas is shown, opens each terminal once and answers
// how many run.
constexpr char open_terminals[] = R"(
(() => {
  if (!document.querySelector('.react-flow__renderer')) return -1;
  for (const button of document.querySelectorAll('.terminal-welcome button:not([data-bench])')) {
    button.dataset.bench = 'clicked';
    button.click();
  }
  return [...document.querySelectorAll('.terminal-card .status-pill')].filter((pill) => pill.textContent.includes('ativo')).length;
})())";

struct Probe {
    shell::DesktopFrontend* frontend;
    int terminals;
};

void poll_page(Probe* probe);

void read_count(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    int running = -1;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        running = jsc_value_to_int32(value);
        g_object_unref(value);
    }
    if (running == probe->terminals && probe->frontend->page_ready()) {
        std::printf("%s\n", open_marker);
        std::fflush(stdout);
        return;
    }
    poll_page(probe);
}

void poll_page(Probe* probe) {
    g_timeout_add(
        poll_ms,
        [](gpointer data) -> gboolean {
            auto* probe = static_cast<Probe*>(data);
            webkit_web_view_evaluate_javascript(probe->frontend->view(), open_terminals, -1, nullptr, nullptr, nullptr,
                                                read_count, probe);
            return G_SOURCE_REMOVE;
        },
        probe);
}

// The window with `terminals` open, until it is ended.
int run_window(int terminals) {
    shell::DesktopFrontend frontend;
    frontend.open_window();
    app::AppHandle app(frontend);
    wiring::register_managed_states(app);
    app::Dispatcher dispatcher(wiring::command_table(), app, std::max(4u, std::thread::hardware_concurrency()));
    frontend.set_dispatcher(dispatcher);
    if (auto error = wiring::app_setup(app)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    Probe probe{&frontend, terminals};
    frontend.dispatch([&] { poll_page(&probe); });
    frontend.run([&] { wiring::window_event_listener(app, wiring::WindowEvent::destroyed); });
    return 0;
}

// PSS of a window's tree once it has been idle for `settle` after `marker`.
bench::Pss idle_pss(const std::vector<std::string>& argv, const std::string& marker, const std::string& content) {
    bench::Home home("memory", content);
    bench::WatchedRun run(argv, home);
    run.wait_for(marker);
    std::this_thread::sleep_for(settle);
    return bench::tree_pss(run.pid(), {"bash"});
}

struct Case {
    const char* label;
    int terminals;
};
constexpr Case cases[] = {{"idle", 0}, {"one terminal", 1}, {"five in view", 5}};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--window") return run_window(std::atoi(argv[2]));
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display: run under xvfb-run -a dbus-run-session\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
    if (programs.empty()) programs.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    auto window = [&](std::size_t p, int terminals) {
        return idle_pss({programs[p], "--window", std::to_string(terminals)}, open_marker, workspaces(terminals));
    };
    // Per round: the floor, then each program's cases; the order reverses every other round.
    std::vector<bench::Pss> floor_mb;
    std::vector<std::vector<std::vector<bench::Pss>>> mb(programs.size(),
                                                         std::vector<std::vector<bench::Pss>>(std::size(cases)));
    for (int round = 0; round < rounds; ++round) {
        const bool reversed = round % 2 == 1;
        if (!reversed) floor_mb.push_back(idle_pss({WEBVIEW_FLOOR_BIN}, "first page message", {}));
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const std::size_t p = reversed ? programs.size() - 1 - i : i;
            for (std::size_t j = 0; j < std::size(cases); ++j) {
                const std::size_t c = reversed ? std::size(cases) - 1 - j : j;
                mb[p][c].push_back(window(p, cases[c].terminals));
            }
        }
        if (reversed) floor_mb.push_back(idle_pss({WEBVIEW_FLOOR_BIN}, "first page message", {}));
        std::printf("round %d (all / not file-backed): floor %.0f / %.0f MB", round + 1, floor_mb.back().all,
                    floor_mb.back().own);
        for (std::size_t p = 0; p < programs.size(); ++p)
            for (std::size_t c = 0; c < std::size(cases); ++c)
                std::printf(", %s%s %.0f / %.0f MB", programs.size() > 1 ? (std::to_string(p + 1) + " ").c_str() : "",
                            cases[c].label, mb[p][c].back().all, mb[p][c].back().own);
        std::printf("\n");
        std::fflush(stdout);
    }
    // Medians of one kind of figure; differences are taken within a round,
    // where the machine's load is alike.
    struct Figures {
        double floor, idle, one, five, first, further;
    };
    auto figures = [&](std::size_t p, double bench::Pss::*kind) {
        std::vector<double> floor, idle, one, five, first, further;
        for (int round = 0; round < rounds; ++round) {
            floor.push_back(floor_mb[round].*kind);
            idle.push_back(mb[p][0][round].*kind);
            one.push_back(mb[p][1][round].*kind);
            five.push_back(mb[p][2][round].*kind);
            first.push_back(one.back() - idle.back());
            further.push_back((five.back() - one.back()) / 4);
        }
        return Figures{bench::median(floor), bench::median(idle),  bench::median(one),
                       bench::median(five),  bench::median(first), bench::median(further)};
    };
    const std::pair<const char*, double bench::Pss::*> kinds[] = {{"PSS", &bench::Pss::all},
                                                                  {"PSS not file-backed", &bench::Pss::own}};
    for (const auto& [kind_name, kind] : kinds)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Figures f = figures(p, kind);
            std::printf(
                "%s, median of %d, %s: floor %.0f MB, idle %.0f MB, one terminal %.0f MB, five %.0f MB; "
                "first terminal +%.1f MB (goal <= 40), each further +%.1f MB (goal <= 12)\n",
                kind_name, rounds, programs[p].c_str(), f.floor, f.idle, f.one, f.five, f.first, f.further);
        }
    for (const auto& [kind_name, kind] : kinds)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Figures f = figures(p, kind);
            std::printf("%s, %s: idle / floor = %.2f (goal <= 1.25), five in view / floor = %.2f (goal <= 1.5)\n",
                        kind_name, programs[p].c_str(), f.idle / f.floor, f.five / f.floor);
        }
    return 0;
}
