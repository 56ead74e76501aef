/*
 * Gathers what is known about a folder's branch before a pull request is opened: its base, its
 * pending changes, its commit counts and any existing pull request. Outside a repository
 * require_toplevel decides the outcome; later obstacles with origin or gh are put in the problem
 * field, so the local facts still reach the caller.
 */
#include "git/gh_runner.hpp"
#include "git/git_runner.hpp"
#include "git/pull_request_view.hpp"
#include "git/pull_requests.hpp"
#include "git/repo_facts.hpp"

namespace kestrova::git {

namespace fs = std::filesystem;

records::PrContext pull_request_context(const fs::path& folder, const std::string& base_hint) {
    const fs::path top = require_toplevel(folder);
    records::PrContext context;
    context.root = top.string();
    context.branch = current_branch(top);
    // The hint counts only if the remote has that branch.
    context.base = remote_branch_exists(top, base_hint) ? base_hint : default_branch(top);
    context.changes = changed_entry_count(top);
    const bool own_branch = !context.branch.empty() && context.branch != context.base;
    if (own_branch) {
        context.ahead = rev_list_count(top, base_ref_for(top, context.base));
        const bool has_upstream = run_git(top, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}).ok;
        // Without an upstream nothing was pushed for this branch, so all commits ahead of the base
        // count as unpushed.
        context.unpushed = has_upstream ? rev_list_count(top, "@{u}") : context.ahead;
    }
    if (!has_origin_remote(top)) {
        context.problem = std::string(kNoOrigin);
    } else if (!own_branch) {
        // `gh auth status` would ask the API (and fail without read:org); the
        // token itself is sent to the null device.
        const GitResult token = run_gh(top, {"auth", "token"}, {.discard_output = true});
        // A missing gh keeps its own message; other failures are reported as not logged in.
        if (!token.ok) context.problem = token.text == kGhMissing ? token.text : std::string(kGhNotLoggedIn);
    } else {
        try {
            context.pr = pull_request_view(top, context.branch);
        } catch (const GitError& error) {
            context.problem = error.what();
        }
    }
    return context;
}

}  // namespace kestrova::git
