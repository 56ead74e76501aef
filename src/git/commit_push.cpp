/*
 * Commits everything, pushes the current branch or pulls by fast-forward, then reads the
 * repository's status again for the caller. Both push routes share push_arguments, which picks the
 * command line or finds no destination, and pushed, which runs it under the network limits.
 */
#include "git/commit_push.hpp"

#include <optional>
#include <vector>

#include "base/unicode_trim.hpp"
#include "git/repo_facts.hpp"
#include "git/repo_status.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

// The push of the current branch: plain with an upstream, else to origin
// setting it as the upstream; nothing when there is neither.
std::optional<std::vector<std::string>> push_arguments(const fs::path& top) {
    if (git_repo_status(top).upstream) return std::vector<std::string>{"push"};
    if (!has_origin_remote(top)) return std::nullopt;
    // HEAD pushes the current branch to one of the same name, so the branch name need not be
    // looked up.
    return std::vector<std::string>{"push", "--set-upstream", "origin", "HEAD"};
}

records::RepoStatus pushed(const fs::path& top, const std::vector<std::string>& push, const NetworkLimits& limits) {
    git_output(top, push, network_run(limits));
    return git_repo_status(top);
}

}  // namespace

records::RepoStatus commit_all_and_push(const std::string& root, const std::string& message,
                                        const NetworkLimits& limits) {
    const fs::path top = repo_root_check(root);
    const std::string text(unicode_trim(message));
    // The limit counts bytes of the trimmed text, so accented letters weigh more than one. A NUL
    // is refused because a program argument ends at the first one.
    if (text.empty() || text.size() > kCommitMessageLimit || text.find('\0') != std::string::npos)
        throw GitError("Escreva uma mensagem de commit de até 10 KB.");
    git_output(top, {"add", "--all"});
    // With --quiet, git exits with zero when the index equals HEAD, so success here means there is
    // nothing to commit. It has to follow the add, which stages the changes being tested for.
    if (run_git(top, {"diff", "--cached", "--quiet"}).ok) throw GitError("Não há alterações para commitar.");
    git_output(top, {"commit", "--message", text});
    // Worked out after the commit exists, so a missing remote or a failed push leaves the commit
    // in place locally; the message below says so.
    const auto push = push_arguments(top);
    if (!push) throw GitError("O commit foi criado, mas o repositório não tem um remoto \"origin\" para o push.");
    return pushed(top, *push, limits);
}

records::RepoStatus git_push_branch(const fs::path& top, const NetworkLimits& limits) {
    const auto push = push_arguments(top);
    if (!push) throw GitError("O repositório não tem um remoto \"origin\" para o push.");
    return pushed(top, *push, limits);
}

records::RepoStatus pull_fast_forward(const std::string& root, const NetworkLimits& limits) {
    const fs::path top = repo_root_check(root);
    // With --ff-only git refuses when the branches have diverged, so no merge commit is made.
    git_output(top, {"pull", "--ff-only"}, network_run(limits));
    return git_repo_status(top);
}

}  // namespace kestrova::git
