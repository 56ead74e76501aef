/*
 * Turns a chosen list of commits into real ones, once a new snapshot matches the fingerprint of
 * the analysed state. That comparison, the checks of messages and files and the staged-work guard
 * come before the index is reset, so a refusal there throws with no commit made. Each commit then
 * stages its own files on top of the one before. A failed commit or push goes into the outcome
 * instead of being thrown, and commits already made stay.
 */
#include "git/ai_commit.hpp"

#include <set>
#include <system_error>

#include "git/ai_plan_validation.hpp"
#include "git/ai_snapshot.hpp"
#include "git/ai_temp_files.hpp"
#include "git/commit_push.hpp"
#include "git/git_runner.hpp"
#include "git/repo_status.hpp"
#include "git/staged_work_guard.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

std::string first_line(const std::string& message) {
    std::string line = message.substr(0, message.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

// The commits to make, in order; throws before anything has changed.
std::vector<KeptCommit> checked_commits(const std::vector<records::CommitInput>& commits,
                                        const std::set<std::string>& analysed) {
    std::set<std::string> used;
    std::vector<KeptCommit> kept;
    for (const records::CommitInput& commit : commits) {
        std::string message = clean_commit_message(commit.message);
        // A commit left without files is dropped before its message is judged, so an empty message
        // on it refuses nothing.
        if (commit.files.empty()) continue;
        // The size is counted in bytes, after cleaning. The message later travels as a
        // command-line argument, which a NUL would cut short.
        if (message.empty() || message.size() > kCommitMessageLimit || message.find('\0') != std::string::npos)
            throw GitError("Todo commit precisa de uma mensagem de até 10 KB.");
        for (const std::string& file : commit.files) {
            if (!analysed.contains(file)) throw GitError(file + " não está entre as alterações analisadas.");
            if (!used.insert(file).second) throw GitError(file + " está em mais de um commit.");
        }
        kept.push_back({std::move(message), commit.files});
    }
    if (kept.empty()) throw GitError("Nenhum commit selecionado.");
    return kept;
}

// Paths are separated by NUL, so one with spaces, quotes or line breaks needs no escaping. Files a
// and b, with b renamed from c, give a NUL b NUL c.
std::string pathspec_file_text(const KeptCommit& commit, const std::map<std::string, std::string>& renamed_from) {
    std::string text;
    const auto add = [&](const std::string& path) {
        if (!text.empty()) text += '\0';
        text += path;
    };
    for (const std::string& file : commit.files) {
        add(file);
        // Without the old path, the deletion half of the rename would stay out of this commit.
        if (const auto old = renamed_from.find(file); old != renamed_from.end()) add(old->second);
    }
    return text;
}

}  // namespace

void index_reset_to_head(const fs::path& top, const std::optional<std::string>& head) {
    if (head)
        git_output(top, {"reset", "--quiet"});
    else
        git_output(top, {"read-tree", "--empty"});
}

// The index must match HEAD on entry: git commit takes all that is staged, not only these files.
std::string ai_commit_one(const fs::path& top, const KeptCommit& commit,
                          const std::map<std::string, std::string>& renamed_from) {
    fs::path pathspec;
    try {
        pathspec = ai_temp_path("kestrova-ai-paths-");
        write_new_file(pathspec, pathspec_file_text(commit, renamed_from));
    } catch (const std::system_error& error) {
        throw GitError(system_text(error));
    }
    // Literal pathspecs keep a name with * or [ from matching other files; --all stages deletions
    // too.
    const GitResult staged = run_git(top, {"--literal-pathspecs", "add", "--all",
                                           "--pathspec-from-file=" + pathspec.string(), "--pathspec-file-nul"});
    remove_quietly(pathspec);
    if (!staged.ok) throw GitError(staged.text);
    if (run_git(top, {"diff", "--cached", "--quiet"}).ok)
        throw GitError("nenhuma alteração para commitar nestes arquivos");
    git_output(top, {"commit", "--quiet", "--message", commit.message});
    return head_commit(top).value_or("");
}

records::CommitOutcome ai_commit_create(const std::string& root, const std::string& fingerprint,
                                        const std::vector<records::CommitInput>& commits, bool push) {
    const fs::path top = repo_root_check(root);
    if (snapshot_working_tree(top) != fingerprint)
        throw GitError("Os arquivos mudaram desde a análise. Analise de novo antes de commitar.");
    const std::optional<std::string> head = head_commit(top);
    std::set<std::string> analysed;
    std::map<std::string, std::string> renamed_from;
    // The files a commit may name are worked out again from the snapshot, not taken from the
    // caller.
    for (const records::PlanFile& file : changed_files(top, diff_base(head), fingerprint)) {
        analysed.insert(file.path);
        if (file.old_path) renamed_from[file.path] = *file.old_path;
    }
    const std::vector<KeptCommit> kept = checked_commits(commits, analysed);
    // Must stay ahead of the reset, which discards what was staged.
    refuse_partly_staged(top);
    index_reset_to_head(top, head);

    records::CommitOutcome outcome;
    outcome.base = head;
    bool failed = false;
    for (const KeptCommit& commit : kept) {
        try {
            outcome.created.push_back({ai_commit_one(top, commit, renamed_from), commit.message});
        } catch (const UserError& error) {
            outcome.error = "Falha no commit \"" + first_line(commit.message) + "\": " + error.what();
            try {
                // Unstages what the failed commit left behind. HEAD is read again because earlier
                // commits in this loop may have moved it. If this reset fails too, the commit's
                // own error is the one reported.
                index_reset_to_head(top, head_commit(top));
            } catch (const GitError&) {
            }
            failed = true;
            break;
        }
    }
    if (push && !failed) {
        try {
            git_push_branch(top);
            outcome.pushed = true;
        } catch (const UserError& error) {
            outcome.error = std::string("Commits criados, mas o push falhou: ") + error.what();
        }
    }
    outcome.status = git_repo_status(top);
    return outcome;
}

}  // namespace kestrova::git
