/*
 * Gathers the Git repositories around a workspace and reads the status of each. The given paths,
 * the workspace and its direct children are resolved to their top folders and collected in one map
 * keyed by the normalized top, so a repository reached several ways is listed once. Statuses are
 * read after the collecting is done, and the result is then sorted by name.
 */
#include "git/repo_discovery.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "git/repo_status.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

struct Discovered {
    fs::path root;
    std::vector<std::string> paths;
};

using DiscoveryMap = std::map<std::string, Discovered>;

void repo_root_insert(DiscoveryMap& map, const fs::path& top, const std::optional<std::string>& folder) {
    // The first spelling of the top stays as root; a later hit on the same key just adds its
    // folder, once.
    auto& entry = map.try_emplace(normalize_repo_path(top), Discovered{top, {}}).first->second;
    if (folder && std::ranges::find(entry.paths, *folder) == entry.paths.end()) entry.paths.push_back(*folder);
}

bool is_folder(const std::string& text) {
    std::error_code ec;
    return !unicode_trim(text).empty() && fs::is_directory(text, ec);
}

void insert_folder(DiscoveryMap& map, const std::string& folder) {
    if (!is_folder(folder)) return;
    if (auto top = git_toplevel(folder)) repo_root_insert(map, *top, folder);
}

void insert_children(DiscoveryMap& map, const std::string& workspace) {
    std::error_code ec;
    fs::directory_iterator it(workspace, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code exists_ec;
        // `.git` may be a file too, as in a linked worktree. Without this check a plain subfolder
        // would cost a git run and resolve to the repository around it.
        if (!fs::exists(it->path() / ".git", exists_ec)) continue;
        if (auto top = git_toplevel(it->path())) repo_root_insert(map, *top, std::nullopt);
    }
}

}  // namespace

std::vector<records::RepoStatus> git_repos_discover(const std::string& workspace,
                                                    const std::vector<std::string>& paths) {
    DiscoveryMap map;
    for (const auto& path : paths) insert_folder(map, path);
    insert_folder(map, workspace);
    if (!unicode_trim(workspace).empty()) insert_children(map, workspace);

    std::vector<records::RepoStatus> found;
    for (auto& [key, entry] : map) {
        try {
            records::RepoStatus status = git_repo_status(entry.root);
            status.paths = std::move(entry.paths);
            found.push_back(std::move(status));
        } catch (const GitError&) {
            // A repository whose status git cannot read is left out.
        }
    }
    // The map yields entries in key order, and the stable sort keeps that order between
    // repositories of the same name.
    std::ranges::stable_sort(found, {}, [](const records::RepoStatus& status) { return unicode_lower(status.name); });
    return found;
}

}  // namespace kestrova::git
