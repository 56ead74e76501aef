#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "git/git_runner.hpp"
#include "platform/data_folders.hpp"
#include "tests/git/git_fixture.hpp"

// Repositories for the AI commit work, and what every run must leave behind:
// no planner file in the private temporary folder, and the repository's index
// and files exactly as the test expects.
class AiGitFixture : public GitFixture {
protected:
    using path = std::filesystem::path;

    // The planner's files still in its private temporary folder.
    static std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        std::error_code ec;
        const path dir = kestrova::platform::local_data_dir() / "tmp";
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static std::string read_bytes(const path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Every file of the working tree (outside .git) with its bytes.
    static std::map<std::string, std::string> tree_bytes(const path& repo) {
        std::map<std::string, std::string> files;
        for (auto it = std::filesystem::recursive_directory_iterator(repo);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->path().filename() == ".git") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) files[it->path().lexically_relative(repo).string()] = read_bytes(it->path());
        }
        return files;
    }

    static std::string out(const path& repo, const std::vector<std::string>& args) {
        return kestrova::git::git_output(repo, args);
    }
    // The short status with untracked files; git writes nothing for it.
    static std::string porcelain(const path& repo) {
        return out(repo, {"--no-optional-locks", "status", "--porcelain", "-z"});
    }
    static std::string index_bytes(const path& repo) { return read_bytes(repo / ".git" / "index"); }
    static std::string head_id(const path& repo) {
        std::string id = out(repo, {"rev-parse", "HEAD"});
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return id;
    }
};
