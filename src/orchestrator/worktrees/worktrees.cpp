/*
 * Creates, inspects, merges and removes the git worktree that gives an instance its own folder and
 * branch. The folder's path comes from the id and its state is read from disk and git on each
 * call; only repository roots and the per-instance mutexes are kept in memory. Create, merge and
 * remove hold that mutex while they change things. Before an existing folder is reused or merged,
 * its git data must be that of the main folder's repository. A merge runs in two steps: the main
 * branch goes into the isolated one, where conflicts can be settled, and then the main folder
 * fast-forwards to the result.
 */
#include "orchestrator/worktrees/worktrees.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "git/git_runner.hpp"
#include "git/repo_facts.hpp"
#include "platform/data_folders.hpp"

namespace kestrova::orchestrator {

namespace fs = std::filesystem;

namespace {

using git::run_git;

constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kSlugLength = 24;
constexpr std::string_view kBranchPrefix = "kestrova/";
constexpr std::string_view kNoRepository =
    "A pasta isolada precisa que a pasta da instância esteja num repositório git.";
constexpr std::string_view kDetached =
    "A pasta principal está sem branch (HEAD destacado). Mude para um branch antes de trazer as mudanças.";

// Drops line endings but keeps empty lines: "a\r\n\nb\n" gives "a", "" and "b". A final line break
// adds no extra line.
std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Create, merge and discard of one instance never overlap.
std::mutex& instance_mutex(const std::string& id) {
    // The table's own mutex covers only the lookup. Entries are never erased, so the returned
    // reference stays valid after it is released.
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> table;
    std::lock_guard lock(table_mutex);
    auto& mutex = table[id];
    if (!mutex) mutex = std::make_unique<std::mutex>();
    return *mutex;
}

// Works for the isolated folder as well as the main one. Git prints the literal "HEAD" when no
// branch is checked out, which is turned into an error here.
std::string main_branch_of(const fs::path& folder) {
    const git::GitResult head = run_git(folder, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (!head.ok) throw WorktreeError(head.text);
    const std::string name = unicode_trimmed(head.text);
    if (name == "HEAD") throw WorktreeError(std::string(kDetached));
    return name;
}

// For callers that can go on without a branch: a detached HEAD or a git failure gives an empty
// name.
std::string branch_or_empty(const fs::path& folder) {
    try {
        return main_branch_of(folder);
    } catch (const WorktreeError&) {
        return {};
    }
}

// The repository a folder's git data lives in (shared by all its worktrees).
std::optional<fs::path> common_dir(const fs::path& folder) {
    const git::GitResult dir = run_git(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
    if (!dir.ok) return std::nullopt;
    std::error_code ec;
    // Resolves symbolic links, so that two spellings of one directory compare equal.
    const fs::path canonical = fs::canonical(unicode_trimmed(dir.text), ec);
    if (ec) return std::nullopt;
    return canonical;
}

// A folder whose repository cannot be read never matches: without the first test, two failed
// lookups would compare equal.
bool same_repository(const fs::path& isolated, const fs::path& root) {
    const auto own = common_dir(isolated);
    return own && own == common_dir(root);
}

// Keeps the instance at the same depth as before. With root /r and main folder /r/app/web the
// result is <isolated>/app/web; with /r itself it is the isolated folder.
std::string effective_folder(const fs::path& isolated, const std::string& main_folder, const fs::path& root) {
    const fs::path inside = folder_within_root(main_folder, root);
    return (inside.empty() ? isolated : isolated / inside).string();
}

// Counts the commits HEAD has and `target` lacks. A failed git call also gives 0.
std::uint32_t commits_between(const fs::path& folder, const std::string& target) {
    // After --end-of-options a branch named like an option stays a revision.
    const git::GitResult count = run_git(folder, {"rev-list", "--count", "--end-of-options", target + "..HEAD"});
    return count.ok ? git::count_of(unicode_trimmed(count.text)) : 0;
}

void check_id(const std::string& id) {
    if (!worktree_id_valid(id)) throw WorktreeError("Instância inválida.");
}

// The id is checked first because worktree_exists builds a path from it.
void require_isolated(const std::string& id) {
    if (!worktree_id_valid(id) || !worktree_exists(id)) throw WorktreeError("Esta instância não tem pasta isolada.");
}

}  // namespace

// The id becomes a single path component, and this alphabet has neither '/' nor '.', so an id such
// as "../x" cannot lead out of the worktrees folder.
bool worktree_id_valid(const std::string& id) {
    return !id.empty() && id.size() <= kMaxIdBytes && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

fs::path worktree_path(const std::string& id) { return platform::local_data_dir() / "worktrees" / id; }

bool worktree_exists(const std::string& id) {
    std::error_code ec;
    try {
        platform::private_dir_check(worktree_path(id));
        // A linked worktree's .git is normally a file, so any kind of entry counts. symlink_status
        // does not follow a link, and an error reads as not there.
        return fs::exists(fs::symlink_status(worktree_path(id) / ".git", ec));
    } catch (const UserError&) {
        return false;  // no data folder, or one someone else left: no isolated folder of the user's either
    }
}

// The name "Ana & Bob" with the id "a1b2-c3d4" gives "kestrova/ana-bob-a1b2c3". Renaming the
// instance changes the result, so it need not match the branch a folder created earlier is on.
std::string worktree_branch_name(const std::string& name, const std::string& id) {
    std::string slug;
    // Each run of other characters becomes a single dash, accented letters included: "Código"
    // turns into "c-digo".
    for (const char32_t c : unicode_code_points(unicode_lower(name))) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (kept)
            slug += static_cast<char>(c);
        else if (slug.empty() || slug.back() != '-')
            slug += '-';
    }
    const auto trim_dashes = [](std::string& text, bool front) {
        // On a text of dashes alone find_first_not_of returns npos, and the min turns that into
        // erasing the whole text.
        if (front) text.erase(0, std::min(text.find_first_not_of('-'), text.size()));
        const auto last = text.find_last_not_of('-');
        text.erase(last == std::string::npos ? 0 : last + 1);
    };
    trim_dashes(slug, true);
    // The front is trimmed before the cut so that leading dashes use up none of the length; the
    // end is trimmed again after it, as the cut may fall just behind a dash.
    if (slug.size() > kSlugLength) slug.resize(kSlugLength);
    trim_dashes(slug, false);
    if (slug.empty()) slug = "instancia";
    std::string id6;
    // Takes the first six characters that are not separators, or fewer when the id is shorter.
    for (const char c : id)
        if (id6.size() < 6 && c != '-' && c != '_') id6 += c;
    return std::string(kBranchPrefix) + slug + "-" + id6;
}

fs::path repo_root_of(const std::string& folder) {
    static std::mutex cache_mutex;
    static std::map<std::string, fs::path> cache;
    {
        // Held only around the map and not while git runs. Two callers may both ask git about the
        // same folder, and the later answer simply overwrites the earlier.
        std::lock_guard lock(cache_mutex);
        if (auto it = cache.find(folder); it != cache.end()) return it->second;
    }
    const git::GitResult top = run_git(folder, {"rev-parse", "--show-toplevel"});
    const std::string root = top.ok ? unicode_trimmed(top.text) : std::string();
    // Thrown before anything is cached, so a folder that becomes a repository later is recognised
    // on the next call.
    if (root.empty()) throw WorktreeError(std::string(kNoRepository));
    std::lock_guard lock(cache_mutex);
    cache[folder] = root;
    return root;
}

fs::path folder_within_root(const fs::path& folder, const fs::path& root) {
    std::error_code ec;
    // Both paths are resolved so that links do not hide the relation; one that cannot be resolved
    // is compared as given.
    const fs::path real_folder = fs::canonical(folder, ec);
    const fs::path a = ec ? folder : real_folder;
    const fs::path real_root = fs::canonical(root, ec);
    const fs::path b = ec ? root : real_root;
    // Compares whole components: /a/repo2 is not inside /a/repo, though a plain text prefix would
    // match. For /r/app/web and /r the rest is app/web.
    auto [in_folder, in_root] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (in_root != b.end()) return {};
    fs::path rest;
    for (; in_folder != a.end(); ++in_folder) rest /= *in_folder;
    return rest;
}

// A failed git call gives an empty list, the same answer as no conflicts.
std::vector<std::string> unmerged_files(const fs::path& folder) {
    const git::GitResult listed = run_git(folder, {"diff", "--name-only", "--diff-filter=U"});
    if (!listed.ok) return {};
    auto lines = text_lines(listed.text);
    std::erase(lines, std::string());
    return lines;
}

std::uint32_t nonblank_line_count(std::string_view text) {
    return static_cast<std::uint32_t>(
        std::ranges::count_if(text_lines(text), [](const std::string& line) { return !unicode_trim(line).empty(); }));
}

std::string worktree_create(const std::string& main_folder, const std::string& id, const std::string& name) {
    check_id(id);
    const fs::path root = repo_root_of(main_folder);
    // Held until the worktree is added, so a second start of the same instance waits and then
    // finds the folder in place.
    std::lock_guard serial(instance_mutex(id));
    const fs::path isolated = worktree_path(id);
    // The agent works in what lies there: never in what someone else left.
    try {
        platform::create_private_dir(isolated.parent_path());
        platform::private_dir_check(isolated);
    } catch (const std::system_error& error) {
        throw WorktreeError("Não foi possível criar a pasta isolada: " + error.code().message());
    } catch (const platform::DataFolderError& error) {
        throw WorktreeError(error.what());
    }
    // An existing folder is reused as it stands, with its branch and uncommitted work.
    if (worktree_exists(id)) {
        if (!same_repository(isolated, root)) throw WorktreeError(std::string(kForeignWorktree));
        return effective_folder(isolated, main_folder, root);
    }
    (void)run_git(root, {"worktree", "prune"});
    // The prune above makes git forget worktrees whose folders have vanished; a stale entry could
    // make it refuse the same path or branch.
    const std::string branch = worktree_branch_name(name, id);
    // The full refs/heads/ path keeps a tag of the same name from matching. A surviving branch is
    // checked out again with its commits; otherwise a new one starts at the main folder's HEAD,
    // without its uncommitted changes.
    const bool branch_exists = run_git(root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).ok;
    const std::vector<std::string> add =
        branch_exists ? std::vector<std::string>{"worktree", "add", isolated.string(), branch}
                      : std::vector<std::string>{"worktree", "add", "-b", branch, isolated.string(), "HEAD"};
    if (const git::GitResult added = run_git(root, add); !added.ok)
        throw WorktreeError("Não foi possível criar a pasta isolada: " + added.text);
    return effective_folder(isolated, main_folder, root);
}

// The quiet counterpart of worktree_create: a missing folder, a foreign one and a failed root
// lookup all come back as empty.
std::optional<std::string> instance_work_folder(const std::string& main_folder, const std::string& id) {
    if (!worktree_id_valid(id) || !worktree_exists(id)) return std::nullopt;
    try {
        const fs::path root = repo_root_of(main_folder);
        const fs::path isolated = worktree_path(id);
        if (!same_repository(isolated, root)) return std::nullopt;
        return effective_folder(isolated, main_folder, root);
    } catch (const UserError&) {
        return std::nullopt;
    }
}

// Takes no instance mutex, so it can answer while a merge is under way and may then show a state
// in between.
records::WorktreeStatus worktree_status_read(const std::string& main_folder, const std::string& id) {
    if (!worktree_id_valid(id) || !worktree_exists(id)) return {};
    const fs::path root = repo_root_of(main_folder);
    const fs::path isolated = worktree_path(id);
    records::WorktreeStatus status;
    status.branch = branch_or_empty(isolated);
    status.target = branch_or_empty(root);
    // With the main folder on a detached HEAD there is no target to count against, and `ahead`
    // keeps its default.
    if (!status.target.empty()) status.ahead = commits_between(isolated, status.target);
    // Porcelain output has one line per entry, untracked ones included, so a conflicted file
    // counts in both `changed` and `conflicts`.
    const git::GitResult changes = run_git(isolated, {"status", "--porcelain"});
    status.changed = changes.ok ? nonblank_line_count(changes.text) : 0;
    status.conflicts = static_cast<std::uint32_t>(unmerged_files(isolated).size());
    return status;
}

MergeOutcome worktree_merge_run(const std::string& main_folder, const std::string& id, const std::string& name) {
    require_isolated(id);
    const fs::path root = repo_root_of(main_folder);
    std::lock_guard serial(instance_mutex(id));
    // Asked again because a discard may have removed the folder while this call waited for the
    // mutex.
    require_isolated(id);
    const fs::path isolated = worktree_path(id);
    if (!same_repository(isolated, root)) throw WorktreeError(std::string(kForeignWorktree));
    MergeOutcome outcome;
    // Throws on a detached HEAD before anything has been changed.
    outcome.target = main_branch_of(root);
    const auto conflicts = [&](std::vector<std::string> files) {
        outcome.kind = MergeOutcome::Kind::conflicts;
        outcome.files = std::move(files);
        return outcome;
    };
    // Conflicts left from an earlier merge are reported at once. The add below would mark them as
    // resolved and commit the conflict markers.
    if (auto files = unmerged_files(isolated); !files.empty()) return conflicts(std::move(files));
    if (const git::GitResult status = run_git(isolated, {"status", "--porcelain"});
        status.ok && nonblank_line_count(status.text) > 0) {
        // Uncommitted work, new files included, is committed first, because a merge carries only
        // commits. This also concludes a merge whose conflicts were resolved and staged but not
        // committed.
        git::git_output(isolated, {"add", "-A"});
        git::git_output(isolated, {"commit", "-m", "Kestrova: mudanças de " + name});
    }
    // The main branch is merged into the isolated folder, so conflicts arise there and the main
    // folder stays untouched.
    if (!run_git(isolated, {"merge", "--no-edit", "--end-of-options", outcome.target}).ok) {
        // With conflicts the merge is left in progress for someone to finish; any other failure is
        // aborted, so that no half-made merge remains.
        if (auto files = unmerged_files(isolated); !files.empty()) return conflicts(std::move(files));
        (void)run_git(isolated, {"merge", "--abort"});
        throw WorktreeError("Não foi possível trazer " + outcome.target + " para a pasta isolada.");
    }
    // The target is now part of HEAD, so this counts what the main folder still lacks. Three
    // commits of the instance plus the merge commit that joined a moved target give 4.
    outcome.commits = commits_between(isolated, outcome.target);
    if (outcome.commits == 0) return outcome;
    // Read from the folder and not derived from the instance's name, as another branch may be
    // checked out there.
    const std::string branch = main_branch_of(isolated);
    // Needs no merge commit, since the isolated branch already contains the target. Git refuses
    // when local changes in the main folder would be overwritten; the isolated commits remain, and
    // a later call can try again.
    if (const git::GitResult forward = run_git(root, {"merge", "--ff-only", "--end-of-options", branch}); !forward.ok)
        throw WorktreeError("Não foi possível avançar " + outcome.target + " com as mudanças: " + forward.text +
                            ". Faça commit ou guarde (stash) as alterações da pasta principal e tente de novo.");
    outcome.kind = MergeOutcome::Kind::merged;
    return outcome;
}

void worktree_remove(const std::string& main_folder, const std::string& id) {
    check_id(id);
    const fs::path root = repo_root_of(main_folder);
    std::lock_guard serial(instance_mutex(id));
    const fs::path isolated = worktree_path(id);
    std::error_code ec;
    // Comes before any git command or recursive removal, so a link in the folder's place is never
    // treated as a worktree.
    if (fs::is_symlink(fs::symlink_status(isolated, ec))) {
        // Only the link itself goes; what it points at is not ours.
        fs::remove(isolated, ec);
        return;
    }
    // A folder of another repository is removed through that repository.
    fs::path repository = root;
    // False when the folder has a .git but its repository cannot be determined. Git's removal is
    // then skipped and remove_all does the work.
    bool known = true;
    std::string branch;
    if (worktree_exists(id)) {
        // Read now, because the folder cannot tell its branch once it is gone.
        branch = branch_or_empty(isolated);
        if (!same_repository(isolated, root)) {
            const auto own = common_dir(isolated);
            known = own.has_value();
            if (own) repository = *own;
        }
        // --force lets git remove a worktree with modified or untracked files, so uncommitted work
        // is lost here.
        if (known) git::git_output(repository, {"worktree", "remove", "--force", isolated.string()});
    }
    // Clears what git left or did not know about. Links inside are deleted and not followed, and
    // an error is not reported.
    fs::remove_all(isolated, ec);
    (void)run_git(repository, {"worktree", "prune"});
    // Comes after the removal because git will not delete a branch that a worktree has checked
    // out. -D drops it even when unmerged, but only under the kestrova/ prefix, so another branch
    // checked out there survives.
    if (branch.size() >= kBranchPrefix.size() && branch.starts_with(kBranchPrefix))
        (void)run_git(repository, {"branch", "-D", branch});
}

}  // namespace kestrova::orchestrator
