// workspaces_save of a 5 MB snapshot, with the backup rotation and the flushes
// to disk of a real save, against its floor: a bare write + fsync + rename +
// folder fsync of the same bytes in the same folder (goal: at most 2 x). Runs
// alternate so both meet the same disk. The data folder is a fresh temporary
// folder: pass another parent folder as the first argument to measure on
// another disk.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/compact_json.hpp"
#include "storage/workspace_file.hpp"
#include "storage/workspace_store.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t TARGET_BYTES = 5'000'000;
constexpr int PAIRS = 21;

// Workspaces of agents with long instructions, as a busy user's would be.
json big_snapshot(int variant) {
    json snapshot{
        {"version", 1}, {"global", "Responda em português."}, {"theme", "dark"}, {"workspaces", json::array()}};
    std::string instructions;
    while (instructions.size() < 1500)
        instructions +=
            "Você revisa as alterações do time: cite o \"arquivo\" e a linha,\nnão faça ações destrutivas. ";
    for (std::size_t size = 0, w = 0; size < TARGET_BYTES; ++w) {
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
        size += workspace.dump().size();
        snapshot["workspaces"].push_back(std::move(workspace));
    }
    return snapshot;
}

// The floor: what any durable replacement of the file costs on this disk.
void bare_save(const fs::path& folder, const std::string& bytes) {
    const fs::path temp = folder / "bare.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    if (::rename(temp.c_str(), (folder / "bare.json").c_str()) != 0) std::abort();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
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
    const fs::path folder = root / "data";

    kestrova::storage::WorkspaceStore store;
    store.set_path(folder / "workspaces.json");
    const json snapshots[2] = {big_snapshot(0), big_snapshot(1)};
    const std::string bytes[2] = {kestrova::compact_json(snapshots[0]), kestrova::compact_json(snapshots[1])};
    std::printf("snapshot: %zu bytes of compact JSON\n", bytes[0].size());

    using kestrova::bench::median;
    using kestrova::bench::timed_runs;
    // The first save writes the backup too, the second takes the hour's history copy.
    const auto warm =
        timed_runs(2, [&](int i) { kestrova::storage::workspaces_save(store, snapshots[i], store.revision()); });
    std::printf("first save %.1f ms, second (with its history copy) %.1f ms\n", warm[0], warm[1]);

    std::vector<double> save_ms;
    std::vector<double> bare_ms;
    // Each save is based on the revision the one before it landed as, as a page's are.
    std::uint64_t revision = store.revision();
    for (int i = 0; i < PAIRS; ++i) {
        bare_ms.push_back(timed_runs(1, [&](int) { bare_save(folder, bytes[i % 2]); })[0]);
        // The page's snapshot reaches the save as its own value, copied here outside the timing.
        json snapshot = snapshots[i % 2];
        save_ms.push_back(timed_runs(1, [&](int) {
            revision = kestrova::storage::workspaces_save(store, std::move(snapshot), revision)["revision"];
        })[0]);
    }
    const double serialise = median(timed_runs(11, [&](int i) {
        std::string text;
        kestrova::storage::workspace_file_text(snapshots[i % 2], [&text](std::string_view piece) { text += piece; });
    }));
    const double library = median(
        timed_runs(11, [&](int i) { (void)snapshots[i % 2].dump(-1, ' ', false, json::error_handler_t::replace); }));
    std::printf("%d alternated pairs: save median %.1f ms, bare write median %.1f ms\n", PAIRS, median(save_ms),
                median(bare_ms));
    std::printf("serialisation alone: %.1f ms (the JSON library's own writer: %.1f ms)\n", serialise, library);
    std::printf("ratio save / bare write: %.2f (goal <= 2)\n", median(save_ms) / median(bare_ms));
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
