// snapshot_working_tree of a repository with 5,000 changed and 1,000 untracked
// files, as a ratio to the floor: a plain `git add -A` and `write-tree` on a
// copy of the index, run from a script. Pass another parent folder as the
// first argument to measure on another disk.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/timing.hpp"
#include "git/ai_snapshot.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kChanged = 5'000;
constexpr int kUntracked = 1'000;
constexpr int kRuns = 9;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

fs::path tracked(const fs::path& repo, int i) {
    return repo / ("pasta-" + std::to_string(i / 100)) / ("arquivo-" + std::to_string(i) + ".txt");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (parent / "kestrova-snapshot-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    // The planner's private temporary folder lives below the data home.
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path repo = root / "repo";
    for (int i = 0; i < kChanged; ++i) write(tracked(repo, i), "linha " + std::to_string(i) + "\n");
    if (!run("git init -q '" + repo.string() + "' && git -C '" + repo.string() + "' add -A && git -C '" +
             repo.string() + "' -c user.name=b -c user.email=b@b commit -q -m inicio"))
        return 1;
    for (int i = 0; i < kChanged; ++i) write(tracked(repo, i), "mudou " + std::to_string(i) + "\n");
    for (int i = 0; i < kUntracked; ++i) write(repo / "novos" / ("novo-" + std::to_string(i) + ".txt"), "novo\n");
    const fs::path script = root / "floor.sh";
    std::ofstream(script) << "set -e\ncd '" << repo.string() << "'\ncp .git/index '" << (root / "index").string()
                          << "'\nexport GIT_INDEX_FILE='" << (root / "index").string()
                          << "'\ngit add -A\ngit write-tree >/dev/null\nrm -f \"$GIT_INDEX_FILE\"\n";

    std::string tree;
    const double ours = kestrova::bench::median_ms(kRuns, [&] { tree = kestrova::git::snapshot_working_tree(repo); });
    const double floor = kestrova::bench::median_ms(kRuns, [&] { run("sh '" + script.string() + "'"); });
    const std::size_t changed = kestrova::git::changed_files(repo, *kestrova::git::head_commit(repo), tree).size();
    std::printf("changed files in the snapshot: %zu of %d\n", changed, kChanged + kUntracked);
    std::printf("snapshot_working_tree: %.1f ms; add -A and write-tree on an index copy: %.1f ms; ratio %.2f\n", ours,
                floor, ours / floor);
    fs::remove_all(root);
    return changed == static_cast<std::size_t>(kChanged + kUntracked) ? 0 : 1;
}
