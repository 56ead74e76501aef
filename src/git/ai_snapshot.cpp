/*
 * Writes the working tree into a git tree object and lists how that tree differs from a base.
 * snapshot_working_tree checks the weight of untracked files, copies the repository's index to a
 * temporary file, and lets git add and write-tree work on that copy. A caller passes the resulting
 * id, with the base diff_base picks from head_commit, to changed_files, which parses git's
 * NUL-separated output.
 */
#include "git/ai_snapshot.hpp"

#include <system_error>

#include "base/unicode_trim.hpp"
#include "git/ai_temp_files.hpp"
#include "git/git_runner.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

// The non-empty NUL-separated pieces of git's -z output.
std::vector<std::string_view> nul_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const auto nul = text.find('\0');
        const std::string_view field = text.substr(0, nul);
        if (!field.empty()) fields.push_back(field);
        // A last piece without a closing NUL has already been stored, so the loop can end here.
        if (nul == std::string_view::npos) break;
        text.remove_prefix(nul + 1);
    }
    return fields;
}

std::uintmax_t untracked_bytes(const fs::path& root) {
    const std::string listing = git_output(root, {"ls-files", "--others", "--exclude-standard", "-z"});
    std::uintmax_t total = 0;
    for (const std::string_view name : nul_fields(listing)) {
        std::error_code ec;
        // The error_code overload does not throw, so a file that vanished since the listing, or an
        // entry without a file size, adds nothing to the total.
        const auto size = fs::file_size(root / fs::path(std::string(name)), ec);
        if (!ec) total += size;
    }
    return total;
}

// Starts the temporary index as a copy of the repository's own; without one
// git makes a fresh index itself.
void seed_index(const fs::path& root, const fs::path& index) {
    const GitResult real = run_git(root, {"rev-parse", "--git-path", "index"});
    if (!real.ok) return;
    try {
        // git may answer with a relative or an absolute path. Joining an absolute path to `root`
        // yields that path unchanged, so both forms work.
        copy_to_new_file(root / fs::path(std::string(unicode_trim(real.text))), index);
    } catch (const std::system_error&) {
    }
}

}  // namespace

std::string snapshot_working_tree(const fs::path& root) {
    // Checked before the add, because adding writes the content of these files into the
    // repository's object store.
    if (untracked_bytes(root) > UNTRACKED_SIZE_LIMIT)
        throw GitError(
            "Há arquivos não rastreados muito grandes (mais de 50 MB). Adicione-os ao .gitignore ou commite "
            "manualmente.");
    fs::path index;
    try {
        index = ai_temp_path("kestrova-ai-index-");
    } catch (const std::system_error& error) {
        throw GitError(system_text(error));
    }
    seed_index(root, index);
    GitRunOptions temporary;
    temporary.index_file = index;
    GitResult result = run_git(root, {"add", "--all", "--", "."}, temporary);
    // write-tree reads the index the add has just filled, so it needs the same options and runs
    // only after a successful add. `result` then holds the step that failed, or the tree id.
    if (result.ok) result = run_git(root, {"write-tree"}, temporary);
    // Removed before the result is looked at, so a failed git run leaves no temporary index behind
    // either.
    remove_quietly(index);
    if (!result.ok) throw GitError(result.text);
    const std::string_view tree = unicode_trim(result.text);
    if (tree.empty()) throw GitError("Não foi possível ler as alterações do repositório.");
    return std::string(tree);
}

std::optional<std::string> head_commit(const fs::path& root) {
    const GitResult result = run_git(root, {"rev-parse", "--verify", "--quiet", "HEAD"});
    if (!result.ok) return std::nullopt;
    const std::string_view id = unicode_trim(result.text);
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

std::string diff_base(const std::optional<std::string>& head) { return head ? *head : std::string(EMPTY_TREE_ID); }

// A plain change takes two fields, "M", "a.txt"; a rename or copy takes three, "R100", "old",
// "new", where the digits are a similarity score. Only the status letter is kept, and the new path
// becomes the file's path.
std::vector<records::PlanFile> parse_name_status(std::string_view output) {
    const std::vector<std::string_view> fields = nul_fields(output);
    std::vector<records::PlanFile> files;
    for (std::size_t i = 0; i < fields.size();) {
        const std::string status(fields[i].substr(0, 1));
        if (status == "R" || status == "C") {
            // Output that ends in the middle of an entry drops that entry instead of reading past
            // the fields.
            if (i + 2 >= fields.size()) break;
            records::PlanFile file{std::string(fields[i + 2]), std::nullopt, status};
            // A copy leaves its source in place, so only a rename records the old path.
            if (status == "R") file.old_path = std::string(fields[i + 1]);
            files.push_back(std::move(file));
            i += 3;
        } else {
            if (i + 1 >= fields.size()) break;
            files.push_back({std::string(fields[i + 1]), std::nullopt, status});
            i += 2;
        }
    }
    return files;
}

std::vector<records::PlanFile> changed_files(const fs::path& root, const std::string& base, const std::string& tree) {
    return parse_name_status(git_output(root, {"diff", "--name-status", "-z", "-M", "--no-ext-diff", base, tree}));
}

}  // namespace kestrova::git
