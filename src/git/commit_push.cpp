#include "git/commit_push.hpp"

#include "base/unicode_trim.hpp"
#include "git/repo_facts.hpp"
#include "git/repo_status.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

}  // namespace

records::RepoStatus commit_all_and_push(const std::string& root, const std::string& message,
                                        const NetworkLimits& limits) {
    const fs::path top = repo_root_check(root);
    const std::string text(unicode_trim(message));
    if (text.empty() || text.size() > kCommitMessageLimit || text.find('\0') != std::string::npos)
        throw GitError("Escreva uma mensagem de commit de até 10 KB.");
    git_output(top, {"add", "--all"});
    if (run_git(top, {"diff", "--cached", "--quiet"}).ok) throw GitError("Não há alterações para commitar.");
    git_output(top, {"commit", "--message", text});
    return git_push_branch(top, limits);
}

records::RepoStatus git_push_branch(const fs::path& top, const NetworkLimits& limits) {
    const records::RepoStatus status = git_repo_status(top);
    std::vector<std::string> push{"push"};
    if (!status.upstream) {
        if (!has_origin_remote(top))
            throw GitError("O commit foi criado, mas o repositório não tem um remoto \"origin\" para o push.");
        push = {"push", "--set-upstream", "origin", "HEAD"};
    }
    git_output(top, push, network_run(limits));
    return git_repo_status(top);
}

records::RepoStatus pull_fast_forward(const std::string& root, const NetworkLimits& limits) {
    const fs::path top = repo_root_check(root);
    git_output(top, {"pull", "--ff-only"}, network_run(limits));
    return git_repo_status(top);
}

}  // namespace kestrova::git
