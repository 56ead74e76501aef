#include "git/git_commands.hpp"

#include "app/commands/argument_kinds.hpp"
#include "records/git_records.hpp"

namespace kestrova::git {

using namespace app;

std::vector<CommandSpec> git_commands() {
    return {
        command("git_repos", task, "list of RepoStatus", args(text("workspace"), texts("paths"))),
        command("git_pull", task, "RepoStatus", args(text("root"))),
        command("git_push", task, "RepoStatus", args(text("root"))),
        command("git_commit_push", task, "RepoStatus", args(text("root"), text("message"))),
        command("git_ai_plan", task, "CommitPlan", args(text("root"), text("tool"), text("model"))),
        command("git_ai_commit", task, "CommitOutcome",
                args(text("root"), text("fingerprint"),
                     record<std::vector<records::CommitInput>>("commits", "list of CommitInput"), boolean("push"))),
        command("git_ai_undo", task, "RepoStatus", args(text("root"), text("base"), text("head"))),
        command("github_pr_context", task, "PrContext", args(text("root"))),
        command("github_pr_open", task, "PullRequest",
                args(text("root"), record<records::PrRequest>("request", "PrRequest"))),
        command("github_browse", task, "nothing", args(text("url"))),
        command("ide_list", task, "list of IdeEntry", args()),
        command("ide_open", task, "nothing", args(text("ide"), text("folder"))),
    };
}

}  // namespace kestrova::git
