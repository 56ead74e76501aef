/*
 * Answers single questions about a repository by running git, and in one case gh, and reducing the
 * printed text to a bool, a name or a count. Output is trimmed or cut into lines before it is
 * compared, since the tools end it with a line break. default_branch and base_ref_for build on the
 * remote checks, and rev_list_count on count_of.
 */
#include "git/repo_facts.hpp"

#include <charconv>

#include "base/unicode_trim.hpp"
#include "git/gh_runner.hpp"
#include "git/git_runner.hpp"

namespace kestrova::git {

namespace fs = std::filesystem;

namespace {

// The lines are views into `text`, whose owner must outlive them. A final line break adds no empty
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> output_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

}  // namespace

// Digits must fill the text after the optional plus: "+12" gives 12, while "12a", "-3" and
// "4294967296", one past the largest value, give 0.
std::uint32_t count_of(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

fs::path require_toplevel(const fs::path& folder) {
    const GitResult top = run_git(folder, {"rev-parse", "--show-toplevel"});
    const std::string path = top.ok ? unicode_trimmed(top.text) : std::string();
    if (path.empty()) throw GitError("A pasta não está num repositório Git.");
    return path;
}

bool has_origin_remote(const fs::path& folder) {
    const GitResult remotes = run_git(folder, {"remote"});
    if (!remotes.ok) return false;
    for (const auto line : output_lines(remotes.text))
        if (line == "origin") return true;
    return false;
}

// Looks at the local remote-tracking ref, so a branch created on the server since the last fetch
// reads as absent.
bool remote_branch_exists(const fs::path& folder, const std::string& branch) {
    if (branch.empty()) return false;
    return run_git(folder, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/remotes/origin/" + branch})
        .ok;
}

std::string current_branch(const fs::path& folder) {
    const GitResult head = run_git(folder, {"rev-parse", "--abbrev-ref", "HEAD"});
    const std::string name = head.ok ? unicode_trimmed(head.text) : std::string();
    // On a detached HEAD git prints the word HEAD itself, which must not pass for a branch name.
    return name == "HEAD" ? std::string() : name;
}

// Goes from what the clone already knows to what must be asked for: the recorded origin/HEAD, then
// a remote-tracking main or master, then gh, and "main" when none of them answers.
std::string default_branch(const fs::path& folder) {
    if (!has_origin_remote(folder)) return "main";
    const GitResult head = run_git(folder, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"});
    if (head.ok) {
        const std::string ref = unicode_trimmed(head.text);
        // Cutting just the 7 characters of "origin/" keeps slashes in the branch's own name:
        // "origin/release/2" gives "release/2".
        if (ref.starts_with("origin/")) return ref.substr(7);
    }
    for (const char* name : {"main", "master"})
        if (remote_branch_exists(folder, name)) return name;
    const GitResult named = run_gh(folder, {"repo", "view", "--json=defaultBranchRef", "--jq=.defaultBranchRef.name"});
    if (named.ok && !unicode_trimmed(named.text).empty()) return unicode_trimmed(named.text);
    return "main";
}

std::string base_ref_for(const fs::path& folder, const std::string& base) {
    return remote_branch_exists(folder, base) ? "origin/" + base : base;
}

std::uint32_t rev_list_count(const fs::path& folder, const std::string& base, const std::string& head) {
    // The range follows --end-of-options, so a base like "--output=x" stays a revision.
    const GitResult count = run_git(folder, {"rev-list", "--count", "--end-of-options", base + ".." + head});
    return count.ok ? count_of(unicode_trimmed(count.text)) : 0;
}

std::uint32_t changed_entry_count(const fs::path& folder) {
    const GitResult status = run_git(folder, {"status", "--porcelain"});
    if (!status.ok) return 0;
    std::uint32_t count = 0;
    for (const auto line : output_lines(status.text))
        if (!unicode_trim(line).empty()) ++count;
    return count;
}

}  // namespace kestrova::git
