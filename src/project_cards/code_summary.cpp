/*
 * Collects a code card's facts by checking its folder and then asking git for the repository root,
 * the status and the branch. Each step needs the one before it, and a failed one returns the
 * summary as filled so far, so a folder outside a repository still has its name. The status output
 * is parsed into changes, sorted newest first, counted, and only then cut to the few that are
 * listed.
 */
#include "project_cards/code_summary.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "git/git_runner.hpp"
#include "project_cards/code_file_access.hpp"
#include "project_cards/code_tree.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

// The changes below the card folder in `git status --porcelain=v1 -z` output.
std::vector<records::RecentChange> changes_below(std::string_view status, const fs::path& root,
                                                 const fs::path& folder) {
    std::vector<records::RecentChange> changes;
    bool skip_source = false;
    std::size_t at = 0;
    while (at < status.size()) {
        // Without a closing NUL, find gives npos; the minimum turns that into the text's end, and
        // the loop stops after this piece.
        const auto end = std::min(status.find('\0', at), status.size());
        const std::string_view piece = status.substr(at, end - at);
        at = end + 1;
        if (skip_source) {
            skip_source = false;
            continue;
        }
        // An entry is two status characters, a space and a path, so it has at least four
        // characters: " M a.c" gives the status " M" and the path "a.c".
        if (piece.size() < 4) continue;
        // A rename or copy names its source in the next piece.
        skip_source = piece[0] == 'R' || piece[0] == 'C';
        // Git writes these paths from the repository root even when it runs in a subfolder, so
        // they are joined to the root first.
        const fs::path joined = root / piece.substr(3);
        const auto relative = code_path_below(joined, folder);
        if (!relative || relative->empty()) continue;
        std::string path = utf8_lossy(relative->native());
        if (code_path_is_skipped(path)) continue;
        const auto stamp = code_path_stamp(joined);
        const auto* modified = std::get_if<std::uint64_t>(&stamp);
        // A path without a readable time, such as a deleted file's, gets 0 and sorts last.
        changes.push_back({std::move(path), std::string(piece.substr(0, 2)), modified ? *modified : 0});
    }
    return changes;
}

}  // namespace

records::CodeSummary code_summary_build(std::string_view folder_text) {
    records::CodeSummary summary;
    const auto checked = code_folder_check(folder_text);
    const auto* folder = std::get_if<fs::path>(&checked);
    if (!folder) return summary;
    summary.exists = true;
    summary.name = utf8_lossy(folder->filename().native());

    const auto top = git::run_git(*folder, {"rev-parse", "--show-toplevel"});
    if (!top.ok) return summary;
    std::error_code ec;
    const fs::path root = fs::canonical(fs::path(std::string(unicode_trim(top.text))), ec);
    if (ec) return summary;
    const auto status = git::run_git(*folder, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--", "."});
    if (!status.ok) return summary;
    auto changes = changes_below(status.text, root, *folder);
    std::ranges::stable_sort(changes, std::ranges::greater{}, &records::RecentChange::modified);
    summary.repository = true;
    // Counted before the cut: with 8 changes this is 8, while the list keeps 6.
    summary.changes = changes.size();
    changes.resize(std::min(changes.size(), kRecentChanges));
    summary.recent = std::move(changes);

    const auto branch = git::run_git(*folder, {"rev-parse", "--abbrev-ref", "HEAD"});
    // On a detached HEAD git prints the word "HEAD" instead of a branch name, so the branch stays
    // unset.
    if (branch.ok && unicode_trim(branch.text) != "HEAD") summary.branch = std::string(unicode_trim(branch.text));
    return summary;
}

}  // namespace kestrova::project_cards
