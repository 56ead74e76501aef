// The program's exit with a keyring that does not answer: `kestrova --serve`
// over a gnome-keyring of its own, a card's token saved, the keyring stopped
// (SIGSTOP), a save of a new token sent, then the program ended by SIGTERM or
// SIGINT (serve mode has no quit of its own). Measures from the signal to the
// program's end; the goal is at most 1 s at p99. Run inside a private session
// bus, as `dbus-run-session -- build/bench/keyring_exit_bench [runs]`; it
// makes its own HOME.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/timing.hpp"
#include "platform/data_folders.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/test_keyring.hpp"

namespace {

using namespace kestrova;
using json = nlohmann::json;
namespace fs = std::filesystem;

json with_token(const std::string& token) {
    return {{"version", 1},
            {"theme", "dark"},
            {"global", ""},
            {"workspaces",
             {{{"id", "w0"},
               {"name", "Loja"},
               {"instructions", ""},
               {"nodes", json::array()},
               {"edges", json::array()},
               {"apis",
                {{{"id", "a1"},
                  {"name", "Pedidos"},
                  {"auth", {{"kind", "bearer"}, {"token", token}, {"password", ""}}}}}}}}}};
}

std::string file_text(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One run: the time from the ending signal to the program's end, in ms; a
// negative figure when the run went wrong.
double one_exit(pid_t keyring, int run, const fs::path& main) {
    test_support::Served served = test_support::serve();
    if (served.port == 0) return -1;
    {
        test_support::PageClient page(served.port, served.token);
        json loaded = page.call("workspaces_load")["value"];
        std::uint64_t revision = loaded["revision"];
        const std::string token = "tok-" + std::to_string(run);
        revision =
            page.call("workspaces_save", {{"snapshot", with_token(token)}, {"revision", revision}})["value"].value(
                "revision", revision);
        ::kill(keyring, SIGSTOP);
        // The save lands in the file at once; its token waits on the stopped keyring.
        json pending = with_token(token + "-b");
        pending["workspaces"][0]["name"] = "Loja " + std::to_string(run);
        page.send_call("workspaces_save", {{"snapshot", pending}, {"revision", revision}});
        const std::string landed = "\"name\":\"Loja " + std::to_string(run) + "\"";
        if (!test_support::wait_until([&] { return file_text(main).find(landed) != std::string::npos; })) {
            ::kill(keyring, SIGCONT);
            return -1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    served.process.signal(run % 2 == 0 ? SIGTERM : SIGINT);
    const bool ended = served.process.wait_for(test_support::kWaitBound).has_value();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::kill(keyring, SIGCONT);
    return ended ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
    char home_template[] = "/tmp/keyring-exit-XXXXXX";
    const fs::path home = ::mkdtemp(home_template);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    ::setenv("DISPLAY", "", 1);
    GSubprocess* keyring = test_support::test_keyring_start("senha", nullptr);
    if (!keyring) {
        std::fprintf(stderr, "gnome-keyring did not start: run inside dbus-run-session\n");
        return 1;
    }
    const pid_t keyring_pid = std::stoi(g_subprocess_get_identifier(keyring));
    const fs::path main = platform::app_data_dir() / "workspaces.json";
    std::vector<double> ms;
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        const double took = one_exit(keyring_pid, run, main);
        if (took < 0)
            ++failed;
        else
            ms.push_back(took);
    }
    g_subprocess_force_exit(keyring);
    fs::remove_all(home);
    if (ms.empty()) {
        std::fprintf(stderr, "no run ended\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "exit with the keyring stopped and a secret save pending, %zu runs (%d failed): p50 %.0f ms, "
        "p99 %.0f ms, max %.0f ms (goal: p99 at most 1000 ms)\n",
        ms.size(), failed, bench::median(ms), ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back());
    return 0;
}
