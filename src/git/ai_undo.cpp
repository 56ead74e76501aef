/*
 * Moves a branch back from `head` to `base` while leaving the files on disk alone. The checks run
 * first and each throws on failure, so the reset, the one step that changes the repository, comes
 * last before the fresh status is read.
 */
#include "git/ai_undo.hpp"

#include "base/unicode_trim.hpp"
#include "git/ai_snapshot.hpp"
#include "git/git_runner.hpp"
#include "git/repo_status.hpp"
#include "git/staged_work_guard.hpp"

namespace kestrova::git {

bool full_object_id(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

records::RepoStatus undo_ai_commits(const std::string& root, const std::string& base, const std::string& head) {
    const std::filesystem::path top = repo_root_check(root);
    const auto current = head_commit(top);
    if (!current || *current != head || !full_object_id(head))
        throw GitError("O repositório mudou depois desses commits; desfaça manualmente.");
    // Only full object ids reach git, so neither can read as an option.
    if (!unicode_trim(git_output(top, {"branch", "--remotes", "--contains=" + head})).empty())
        throw GitError("Esses commits já foram enviados ao remoto; não dá para desfazer daqui.");
    // The id test comes first, so a malformed `base` short-circuits and never reaches git.
    if (!full_object_id(base) || !run_git(top, {"merge-base", "--is-ancestor", "--end-of-options", base, head}).ok)
        throw GitError("O commit de origem não pertence a este histórico.");
    refuse_partly_staged(top);
    // A mixed reset moves the branch and rewrites the index but not the files, so the undone work
    // shows up as uncommitted changes. The closing "--" makes git read `base` as a revision, not a
    // path.
    git_output(top, {"reset", "--quiet", "--mixed", base, "--"});
    return git_repo_status(top);
}

}  // namespace kestrova::git
