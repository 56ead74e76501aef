// Time per workspaces_save of a 5 MB snapshot, with the backup rotation and the
// flushes to disk of a real save (goal: < 50 ms). The data folder is a fresh
// temporary folder: pass another parent folder as the first argument to
// measure on another disk.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/workspace_store.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t TARGET_BYTES = 5'000'000;
constexpr int SAVES = 60;

// Workspaces of agents with long instructions, as a busy user's would be.
json big_snapshot(int variant) {
    json snapshot{
        {"version", 1}, {"global", "Responda em português."}, {"theme", "dark"}, {"workspaces", json::array()}};
    const std::string instructions(1500, 'i');
    for (int w = 0; snapshot.dump().size() < TARGET_BYTES; ++w) {
        json workspace{{"id", "w" + std::to_string(w)},
                       {"name", "Projeto " + std::to_string(w)},
                       {"instructions", instructions},
                       {"nodes", json::array()},
                       {"edges", json::array()}};
        for (int n = 0; n < 40; ++n) {
            const std::string id = "w" + std::to_string(w) + "-n" + std::to_string(n);
            workspace["nodes"].push_back({{"id", id},
                                          {"position", {{"x", n * 10.5}, {"y", variant}}},
                                          {"data",
                                           {{"name", "Agente " + id},
                                            {"role", "Desenvolvedor"},
                                            {"instructions", instructions},
                                            {"cwd", "/home/u/p"},
                                            {"tool", "claude"}}}});
            if (n > 0) workspace["edges"].push_back({{"id", id + "-e"}, {"source", id}, {"target", "w0-n0"}});
        }
        snapshot["workspaces"].push_back(std::move(workspace));
    }
    return snapshot;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (parent / "kestrova-save-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;

    kestrova::storage::WorkspaceStore store;
    store.set_path(root / "data" / "workspaces.json");
    const json snapshots[2] = {big_snapshot(0), big_snapshot(1)};
    std::printf("snapshot: %zu bytes of compact JSON\n", snapshots[0].dump().size());

    std::vector<double> ms;
    for (int i = 0; i < SAVES; ++i) {
        const auto start = std::chrono::steady_clock::now();
        kestrova::storage::workspaces_save(store, snapshots[i % 2]);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double first = ms.front();  // writes the backup too, and no history copy
    const double second = ms[1];      // takes the one history copy of the hour
    std::vector<double> steady(ms.begin() + 2, ms.end());
    std::sort(steady.begin(), steady.end());
    double sum = 0;
    for (double t : steady) sum += t;
    std::printf("first save %.1f ms, second (with its history copy) %.1f ms\n", first, second);
    std::printf("%zu saves with backup rotation: median %.1f ms, mean %.1f ms, p95 %.1f ms, max %.1f ms\n",
                steady.size(), steady[steady.size() / 2], sum / steady.size(), steady[steady.size() * 95 / 100],
                steady.back());
    // The share of a save that is serialisation alone (the rest is the disk).
    std::vector<double> dump_ms;
    for (int i = 0; i < 10; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string bytes = snapshots[i % 2].dump(-1, ' ', false, json::error_handler_t::replace);
        dump_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(dump_ms.begin(), dump_ms.end());
    std::printf("of which compact serialisation: median %.1f ms\n", dump_ms[dump_ms.size() / 2]);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
