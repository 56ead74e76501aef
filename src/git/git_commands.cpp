/*
 * Builds the table that exposes the git, pull request and IDE functions as named commands. An
 * entry ties a name to the kind of task it runs as, a description of its result, its argument list
 * and a lambda that calls the function. Most results become JSON through record_text, while the
 * commands described as "nothing" return no value. The lambda's parameters after the CommandCall
 * must keep the order and types of the args list.
 */
#include "git/git_commands.hpp"

#include "accounts/ai_provider_store.hpp"
#include "app/commands/argument_kinds.hpp"
#include "base/record/record_io.hpp"
#include "git/ai_commit.hpp"
#include "git/ai_plan_cancel.hpp"
#include "git/ai_undo.hpp"
#include "git/commit_push.hpp"
#include "git/ide_detect.hpp"
#include "git/open_in_browser.hpp"
#include "git/pull_requests.hpp"
#include "git/repo_discovery.hpp"
#include "git/repo_status.hpp"
#include "records/accounts.hpp"
#include "records/git_records.hpp"

namespace kestrova::git {

namespace {

using namespace app;

template <class T>
std::string record_text(const T& value) {
    std::string out;
    records::write_json(out, value);
    return out;
}

// "api:<id>" names a saved provider; any other text a command-line tool.
PlanTool plan_tool(const std::string& tool, const std::string& model,
                   std::optional<std::vector<records::PoolAccount>> saved) {
    // For "api:work" the part after the four-character prefix, "work", is looked up in the saved
    // providers. `model` and `saved` play no part in this branch.
    if (tool.starts_with("api:")) {
        auto resolved = accounts::ai_provider_resolve(accounts::default_provider_store(), tool.substr(4));
        return ApiPlanTool{std::move(resolved.provider), std::move(resolved.key)};
    }
    // An absent account list becomes an empty one, so CliPlanTool needs no separate case for it.
    // `saved` is this function's own copy, which is why it can be moved from.
    return CliPlanTool{tool, model, saved ? std::move(*saved) : std::vector<records::PoolAccount>{}};
}

}  // namespace

// `ai` is taken by value and moved into the git_ai_plan handler, the one command that uses it. The
// services then live as long as that handler, and each call reads the same stored copy.
std::vector<CommandSpec> git_commands(AiPlanServices ai) {
    return {
        command("git_repos", task, "list of RepoStatus", args(text("workspace"), texts("paths")),
                [](const CommandCall&, const std::string& workspace, const std::vector<std::string>& paths) {
                    return record_text(git_repos_discover(workspace, paths));
                }),
        command("git_pull", git_task, "RepoStatus", args(text("root")),
                [](const CommandCall&, const std::string& root) { return record_text(pull_fast_forward(root)); }),
        command("git_push", git_task, "RepoStatus", args(text("root")),
                [](const CommandCall&, const std::string& root) {
                    // git_push_branch expects a checked repository path, so the root named by the
                    // page goes through repo_root_check here. commit_all_and_push and
                    // pull_fast_forward take the raw text and do that check themselves.
                    return record_text(git_push_branch(repo_root_check(root)));
                }),
        command("git_commit_push", git_task, "RepoStatus", args(text("root"), text("message")),
                [](const CommandCall&, const std::string& root, const std::string& message) {
                    // No limits are passed, so the default NetworkLimits apply, as they do for the
                    // pull and push commands.
                    return record_text(commit_all_and_push(root, message));
                }),
        command("git_ai_plan", network_task, "CommitPlan",
                args(text("root"), text("tool"), text("model"),
                     optional_record<std::vector<records::PoolAccount>>("accounts", "list of PoolAccount")),
                [ai = std::move(ai)](const CommandCall&, const std::string& root, const std::string& tool,
                                     const std::string& model,
                                     const std::optional<std::vector<records::PoolAccount>>& saved) {
                    // The tool is resolved anew on each call, before planning begins, so a
                    // provider lookup that throws ends the command without plan_commits being
                    // entered.
                    return record_text(plan_commits(root, plan_tool(tool, model, saved), ai));
                }),
        command("git_ai_plan_cancel", at_once, "nothing", args(text("root")),
                [](const CommandCall&, const std::string& root) { ai_plan_cancel(root); }),
        command("git_ai_commit", git_task, "CommitOutcome",
                args(text("root"), text("fingerprint"),
                     record<std::vector<records::CommitInput>>("commits", "list of CommitInput"), boolean("push")),
                [](const CommandCall&, const std::string& root, const std::string& fingerprint,
                   const std::vector<records::CommitInput>& commits,
                   bool push) { return record_text(ai_commit_create(root, fingerprint, commits, push)); }),
        command("git_ai_undo", task, "RepoStatus", args(text("root"), text("base"), text("head")),
                [](const CommandCall&, const std::string& root, const std::string& base, const std::string& head) {
                    // Both ids are handed on as received; undo_ai_commits tests their form and
                    // their place in the history before it changes anything.
                    return record_text(undo_ai_commits(root, base, head));
                }),
        command("github_pr_context", git_task, "PrContext", args(text("root")),
                [](const CommandCall&, const std::string& root) {
                    return record_text(pull_request_context(repo_root_check(root), ""));
                }),
        command("github_pr_open", git_task, "PullRequest",
                args(text("root"), record<records::PrRequest>("request", "PrRequest")),
                [](const CommandCall&, const std::string& root, const records::PrRequest& request) {
                    // Here too the root is checked at the call, and the function receives the path
                    // that comes back instead of the page's text.
                    return record_text(pull_request_open(repo_root_check(root), request));
                }),
        command("github_browse", task, "nothing", args(text("url")),
                [](const CommandCall&, const std::string& url) { open_in_browser(url); }),
        command("ide_list", task, "list of IdeEntry", args(),
                [](const CommandCall&) { return ide_entries_write_json(ide_detect(ide_roots_from_environment())); }),
        command("ide_open", task, "nothing", args(text("ide"), text("folder")),
                [](const CommandCall&, const std::string& ide, const std::string& folder) {
                    // The IDE roots are read from the environment on each call, the same way
                    // ide_list reads them, so both commands start from the same places and nothing
                    // has to be kept between listing and opening.
                    ide_launch(ide_roots_from_environment(), ide, folder);
                }),
    };
}

}  // namespace kestrova::git
