// git_repos over a workspace of 20 repositories with 40 instance folders (each
// repository's root and a sub-folder), as a ratio to a shell script that runs
// the same git commands one after another (the floor: git's own start-up and
// work). Pass another parent folder as the first argument to measure on
// another disk.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "git/repo_discovery.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kRepos = 20;
constexpr int kRuns = 15;

// True only when the command ends with code 0. The setup stops on false, while the timed floor
// ignores the result.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (parent / "kestrova-git-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const fs::path workspace = root / "ws";
    std::vector<std::string> paths;
    std::string script = "set -e\n";
    // Each round adds one repository of 50 committed files with one changed afterwards, so status
    // has something to report, and two paths that belong to the same repository.
    for (int r = 0; r < kRepos; ++r) {
        const fs::path repo = workspace / ("projeto-" + std::to_string(r));
        fs::create_directories(repo / "src");
        for (int f = 0; f < 50; ++f) std::ofstream(repo / "src" / ("f" + std::to_string(f) + ".txt")) << f << "\n";
        // The identity is given on the command line, so the commit works on a machine where git
        // has no user configured.
        if (!run("git init -q '" + repo.string() + "' && git -C '" + repo.string() + "' add -A && git -C '" +
                 repo.string() + "' -c user.name=b -c user.email=b@b commit -q -m inicio"))
            return 1;
        std::ofstream(repo / "src" / "f0.txt") << "mudou\n";
        paths.push_back(repo.string());
        paths.push_back((repo / "src").string());
    }
    // The script runs 81 git commands: 40 for the paths, one for the workspace, and two for each
    // of the 20 repositories.
    for (const auto& path : paths) script += "git -C '" + path + "' rev-parse --show-toplevel >/dev/null\n";
    // The workspace folder is not a repository itself, so this command is expected to fail;
    // without "|| true" the script's "set -e" would stop it here and the floor would be far too
    // low.
    script += "git -C '" + workspace.string() + "' rev-parse --show-toplevel >/dev/null 2>&1 || true\n";
    for (int r = 0; r < kRepos; ++r) {
        const std::string repo = (workspace / ("projeto-" + std::to_string(r))).string();
        script += "git -C '" + repo + "' rev-parse --show-toplevel >/dev/null\n";
        script += "git -C '" + repo + "' status --porcelain=v2 --branch -z >/dev/null\n";
    }
    const fs::path script_file = root / "floor.sh";
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before sh reads it.
    std::ofstream(script_file) << script;

    // Kept outside the lambda so that the result of the last run can be checked: 40 paths must
    // come down to 20 repositories.
    std::size_t found = 0;
    const double ours = kestrova::bench::median_ms(
        kRuns, [&] { found = kestrova::git::git_repos_discover(workspace.string(), paths).size(); });
    const double floor = kestrova::bench::median_ms(kRuns, [&] { run("sh '" + script_file.string() + "'"); });
    std::printf("repositories found: %zu of %d\n", found, kRepos);
    std::printf("git_repos: %.1f ms; the same git commands from a script: %.1f ms; ratio %.2f\n", ours, floor,
                ours / floor);
    fs::remove_all(root);
    // The exit code tells whether the discovery was right, whatever the timing, so a fast but
    // wrong result ends with 1.
    return found == static_cast<std::size_t>(kRepos) ? 0 : 1;
}
