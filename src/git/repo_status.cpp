/*
 * Turns git's machine-readable status into a RepoStatus and settles which top folder a path
 * belongs to. git_repo_status fills in root and name, then hands git's output to repo_status_parse
 * for the branch, the upstream and the counts. git_toplevel reads a failed git as no answer;
 * repo_root_check builds on it and turns that into a GitError.
 */
#include "git/repo_status.hpp"

#include <system_error>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "git/repo_facts.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

// "+2 -3" sets ahead to 2 and behind to 3. The sign is cut off first because count_of would read
// "-3" as 0.
void read_ahead_behind(std::string_view rest, records::RepoStatus& status) {
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        const std::string_view piece = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (piece.starts_with('+')) status.ahead = count_of(piece.substr(1));
        if (piece.starts_with('-')) status.behind = count_of(piece.substr(1));
    }
}

}  // namespace

// Adds to the change count `status` already holds, so it needs a fresh one. Records end in NUL,
// which lets paths hold spaces and line breaks.
void repo_status_parse(std::string_view porcelain, records::RepoStatus& status) {
    bool skip_source = false;
    while (!porcelain.empty()) {
        const auto nul = porcelain.find('\0');
        const std::string_view record = porcelain.substr(0, nul);
        porcelain = nul == std::string_view::npos ? std::string_view() : porcelain.substr(nul + 1);
        // A rename or copy entry is followed by its source path as a record of its own. Unskipped,
        // a source named "1 a.txt" would count as a second change.
        if (skip_source) {
            skip_source = false;
            continue;
        }
        if (record.starts_with("# branch.head ")) {
            const auto rest = record.substr(14);
            status.branch = rest == "(detached)" ? std::string() : std::string(rest);
        } else if (record.starts_with("# branch.upstream ")) {
            status.upstream = std::string(record.substr(18));
        } else if (record.starts_with("# branch.ab ")) {
            read_ahead_behind(record.substr(12), status);
        } else if (record.starts_with("1 ") || record.starts_with("u ") || record.starts_with("? ")) {
            ++status.changes;
        } else if (record.starts_with("2 ")) {
            ++status.changes;
            skip_source = true;
        }
    }
}

records::RepoStatus git_repo_status(const fs::path& folder) {
    records::RepoStatus status;
    status.root = utf8_lossy(folder.native());
    const std::string name = utf8_lossy(folder.filename().native());
    // A path such as "/" has no last part, so the whole root serves as the name.
    status.name = name.empty() ? status.root : name;
    repo_status_parse(git_output(folder, {"status", "--porcelain=v2", "--branch", "-z"}), status);
    return status;
}

std::optional<fs::path> git_toplevel(const fs::path& folder) {
    const GitResult result = run_git(folder, {"rev-parse", "--show-toplevel"});
    if (!result.ok) return std::nullopt;
    const auto top = unicode_trim(result.text);
    if (top.empty()) return std::nullopt;
    return fs::path(std::string(top));
}

std::string normalize_repo_path(const fs::path& path) {
    std::string key = utf8_lossy(path.native());
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

fs::path repo_root_check(const std::string& root) {
    const fs::path path(root);
    std::error_code ec;
    // A relative root would follow the program's own current folder.
    if (root.empty() || !path.is_absolute() || !fs::is_directory(path, ec)) throw GitError(std::string(kNotRepoRoot));
    const auto top = git_toplevel(path);
    if (!top) throw GitError(std::string(kNotRepoRoot));
    if (normalize_repo_path(*top) == normalize_repo_path(path)) return *top;
    std::error_code top_ec;
    std::error_code path_ec;
    // Git can report the top with symbolic links resolved, so one folder may have two spellings;
    // canonical paths settle that. Both error codes must be clear, since a failed canonical
    // returns an empty path and two failures would compare equal. A subfolder of a repository
    // still differs here and is refused.
    const fs::path top_real = fs::canonical(*top, top_ec);
    const fs::path path_real = fs::canonical(path, path_ec);
    if (!top_ec && !path_ec && top_real == path_real) return *top;
    throw GitError(std::string(kNotRepoRoot));
}

}  // namespace kestrova::git
