/*
 * Builds the command table in two passes: a list of rows gives each command its arguments,
 * supplied values, run kind and result, then the binders attach handlers by name. Rows carry no
 * handler themselves, so the list stays plain data and a new command needs a row here even when
 * its handler lives elsewhere. Argument order matters beyond layout, since values are read, and
 * errors reported, in the order written. The finished table is returned by value, and a bad or
 * repeated name stops its construction with an exception.
 */
#include "app/commands/argument_kinds.hpp"
#include "app/commands/command_handlers.hpp"
#include "app/commands/command_table.hpp"
#include "records/accounts.hpp"
#include "records/agent_events.hpp"
#include "records/api_links.hpp"
#include "records/attachments.hpp"
#include "records/board.hpp"
#include "records/board_action.hpp"
#include "records/card_links.hpp"
#include "records/git_records.hpp"
#include "records/graph.hpp"
#include "records/log_database_links.hpp"

// The wire contract between the page and the back end: every command with its
// arguments in reading order, what the dispatcher supplies, how it runs and what
// it answers.
namespace kestrova::app {

namespace {

using namespace kinds;
namespace r = records;

// CommandSpec already defaults to this kind, yet each row states it: the fields are filled by
// position, and the result text that follows could not be given without it.
constexpr RunKind task = RunKind::task;
// Runs on the caller's thread, so a slow handler holds that caller up. Writing, pasting and
// resizing a terminal use it, while creating and closing one are tasks.
constexpr RunKind at_once = RunKind::at_once;
// Zero, for rows whose handler needs nothing beside its JSON arguments. It is written out because
// the field sits between the arguments and the run kind and cannot be skipped.
constexpr unsigned none = supplies_nothing;
// Each of these masks is a single bit, so a row joins them with |. Here terminals is 1 and
// coordinator is 16, so terminal_create and agent_start carry 17. A new mask needs a bit of its
// own, or two supplies could not be told apart.
constexpr unsigned terminals = supplies_terminals;
// Bit value 2, used in both update rows together with the app handle (32), which gives 34.
constexpr unsigned pending_update = supplies_pending_update;
// Carried by the rows that start, send to, interrupt, reset and stop an assistant. Claim and reply
// go without it and run at once.
constexpr unsigned assistant = supplies_assistant;
// Marks the load, save and history rows of the workspaces. Export and import go without it: they
// take a path from the page, and export takes the workspaces to write as an argument too.
constexpr unsigned store = supplies_workspace_store;
// Shared by the agent, chat and worktree rows. The exception among them is agent_models, which
// takes no arguments and is supplied nothing.
constexpr unsigned coordinator = supplies_coordinator;
// Found on provider listing, saving and deleting, but not on ai_provider_models or
// ai_provider_test, which take the provider and an optional key from the page instead. The
// git_ai_plan, onboarding and update rows carry it too.
constexpr unsigned handle = supplies_app_handle;

// Returns a fresh list on each call, so the caller may move the rows out of it. Names and keys are
// views of string literals, which outlive the list; a name built at run time would leave a
// dangling view in the table. Arguments are read in the order written: if both id and cwd of
// terminal_create are unreadable, the error names id. Rows with a channel keep it last, so it is
// opened only after the other arguments have been read, and a bad argument leaves no channel
// opened for a failed call.
std::vector<CommandSpec> rows() {
    // Fields go by position: name, arguments, supplied mask, run kind, result description, then
    // the raw body flag. Swapping the mask and the run kind does not compile, because RunKind is a
    // scoped enum, but a wrong key or result text compiles unnoticed. Only attachment_save sets
    // the flag; its argument list is empty, so read_arguments returns before it would reject a raw
    // body. Handlers are left empty here for the binders to fill. Names must be unique and within
    // the table's length limits, or add throws.
    return {
        // workspace and board storage
        {"workspaces_load", {}, store, task, "object {state, recovered}"},
        {"workspaces_save", {any("snapshot")}, store, task, "nothing"},
        {"workspaces_history", {}, store, task, "list of saved copies"},
        {"workspaces_history_read", {text("id")}, store, task, "snapshot"},
        {"workspaces_history_clear", {}, store, task, "number"},
        {"workspaces_export", {text("path"), any("workspaces")}, none, task, "nothing"},
        {"workspaces_import", {text("path")}, none, task, "any JSON value"},
        {"board_get", {text("workspace")}, none, task, "Board"},
        {"board_update", {text("workspace"), record<r::Action>("action", "Action")}, none, task, "Board"},
        {"board_remove", {text("workspace")}, none, task, "nothing"},
        {"board_import", {text("workspace"), record<r::Board>("board", "Board")}, none, task, "nothing"},
        // terminals
        {"terminal_create",
         {text("id"), text("tool"), optional_text("shell"), text("cwd"), optional_text("startupCommand"),
          optional_boolean("bypassPermissions"), optional_text("model"), optional_text("effort"), count("cols"),
          count("rows"), channel("onEvent")},
         terminals | coordinator, task, "nothing"},
        {"terminal_write", {text("id"), text("data")}, terminals, at_once, "nothing"},
        {"terminal_paste", {text("id"), text("text")}, terminals, at_once, "nothing"},
        {"terminal_resize", {text("id"), count("cols"), count("rows")}, terminals, at_once, "nothing"},
        {"terminal_close", {text("id")}, terminals, task, "nothing"},
        {"default_directory", {}, none, at_once, "text"},
        // agents, chats and worktrees
        {"agent_configure", {record<r::Graph>("graph", "Graph")}, coordinator, task, "nothing"},
        {"agent_start", {text("id")}, terminals | coordinator, task, "nothing"},
        {"agent_stop", {text("id")}, coordinator, task, "nothing"},
        {"agent_send",
         {text("id"), text("text"), optional_record_list<r::ImageAttachment>("images", "list of ImageAttachment"),
          optional_texts("files"), optional_boolean("background"), optional_text("chat"), optional_text("display"),
          optional_text("schedule"), optional_text("board"),
          optional_record_list<r::ImageAttachment>("previews", "list of ImageAttachment")},
         coordinator, task, "nothing"},
        {"agent_interrupt", {text("id")}, coordinator, task, "nothing"},
        {"agent_background", {text("id")}, coordinator, task, "nothing"},
        {"agent_task_stop", {text("id"), text("taskId")}, coordinator, task, "nothing"},
        {"agent_switch_account", {text("id"), text("account")}, coordinator, task, "boolean"},
        {"agent_permission",
         {text("id"), text("requestId"), boolean("allow"),
          optional_record<r::PermissionAnswers>("answers", "PermissionAnswers")},
         coordinator, task, "nothing"},
        {"agent_compact", {text("id")}, coordinator, task, "nothing"},
        {"agent_clear", {text("id")}, coordinator, task, "nothing"},
        {"agent_resume", {text("id"), text("sessionId")}, coordinator, task, "nothing"},
        {"agent_sessions", {text("id")}, coordinator, task, "nothing"},
        {"agent_snapshot", {}, coordinator, task, "AgentSnapshot"},
        {"agent_models", {}, none, task, "list of model entries"},
        {"agent_worker", {text("id"), text("text"), text("tool"), text("model"), text("effort")}, coordinator, task,
         "nothing"},
        {"agent_files", {text("id")}, coordinator, task, "list of texts"},
        {"agent_pr_context", {text("id")}, coordinator, task, "PrContext"},
        {"agent_pr_open", {text("id"), record<r::PrRequest>("request", "PrRequest")}, coordinator, task,
         "PullRequest"},
        {"chat_stop", {text("chat")}, coordinator, task, "ChatStopResult"},
        {"worktree_status", {text("id")}, coordinator, task, "WorktreeStatus or null"},
        {"worktree_merge", {text("id")}, coordinator, task, "WorktreeMergeResult"},
        {"worktree_discard", {text("id")}, coordinator, task, "nothing"},
        // accounts and providers
        {"account_login", {text("tool"), text("dir"), channel("onEvent")}, none, task, "nothing"},
        {"account_login_cancel", {text("dir")}, none, task, "nothing"},
        {"account_login_code", {text("dir"), text("code")}, none, task, "nothing"},
        {"account_logout", {text("tool"), text("dir")}, none, task, "nothing"},
        {"account_status", {text("tool"), text("dir")}, none, task, "AccountStatus"},
        {"account_usage", {text("tool"), text("dir")}, none, task, "AccountUsage"},
        {"cursor_account_login", {}, none, task, "CursorAccountStatus with ok"},
        {"cursor_account_login_cancel", {}, none, task, "nothing"},
        {"cursor_account_logout", {}, none, task, "CursorAccountStatus"},
        {"cursor_account_status", {}, none, task, "CursorAccountStatus"},
        {"cursor_models", {}, none, task, "list of model entries"},
        {"ai_providers_list", {}, handle, at_once, "list of ProviderListing"},
        {"ai_provider_save", {record<r::ProviderInput>("provider", "ProviderInput"), optional_text("key")}, handle,
         at_once, "ProviderListing"},
        {"ai_provider_delete", {text("id")}, handle, at_once, "nothing"},
        {"ai_provider_models", {record<r::ProviderInput>("provider", "ProviderInput"), optional_text("key")}, none,
         task, "list of texts"},
        {"ai_provider_test", {record<r::ProviderInput>("provider", "ProviderInput"), optional_text("key")}, none,
         task, "text"},
        {"opencode_keys_list", {}, none, at_once, "list of KeyedProvider"},
        {"opencode_key_save", {text("id"), text("name"), text("key")}, none, at_once, "list of KeyedProvider"},
        {"opencode_key_delete", {text("id")}, none, at_once, "list of KeyedProvider"},
        {"opencode_catalog", {}, none, task, "catalog object"},
        // project cards
        {"log_start", {record<r::LogLink>("card", "LogLink")}, none, task, "true"},
        {"log_stop", {text("id")}, none, task, "nothing"},
        {"log_remove", {text("id")}, none, task, "nothing"},
        {"log_clear", {text("id")}, none, at_once, "nothing"},
        {"log_snapshot", {text("id")}, none, at_once, "LogSnapshot"},
        {"code_summary", {text("path")}, none, task, "CodeSummary"},
        {"code_tree", {text("path")}, none, task, "file tree"},
        {"code_read", {text("path"), text("file")}, none, task, "CodeFile"},
        {"code_stat", {text("path"), text("file")}, none, task, "modification stamp"},
        {"code_search", {text("path"), text("query"), boolean("content")}, none, task, "list of SearchMatch"},
        {"code_diff", {text("path"), text("file")}, none, task, "CodeDiff"},
        {"docker_status", {record<r::DockerLink>("card", "DockerLink")}, none, task, "DockerStatus"},
        {"docker_run",
         {record<r::DockerLink>("card", "DockerLink"), text("action"), text("service"), optional_number("lines"),
          optional_texts("images")},
         none, task, "DockerRunResult"},
        {"docker_push_plan", {record<r::DockerLink>("card", "DockerLink"), text("service")}, none, task,
         "list of PushImage"},
        {"docker_confirm", {text("id"), boolean("ok")}, none, at_once, "nothing"},
        {"folder_summary", {text("path")}, none, task, "FolderSummary"},
        {"folder_index", {text("path")}, none, task, "FolderIndex"},
        {"folder_reveal", {text("path")}, none, task, "nothing"},
        {"attachment_save", {}, none, task, "SavedAttachment", true},
        // data cards
        {"api_send", {record<r::ApiLink>("card", "ApiLink"), record<r::ApiCall>("call", "ApiCall")}, none, task,
         "ApiResponse"},
        {"api_history", {text("id")}, none, at_once, "list of ApiCallEntry"},
        {"api_history_clear", {text("id")}, none, at_once, "nothing"},
        {"database_check", {record<r::DatabaseLink>("card", "DatabaseLink")}, none, task, "DatabaseCheck"},
        {"database_redis_keys", {record<r::DatabaseLink>("card", "DatabaseLink"), text("pattern")}, none, task,
         "list of texts"},
        {"database_redis_key", {record<r::DatabaseLink>("card", "DatabaseLink"), text("key")}, none, task,
         "RedisKeyValue"},
        {"browser_start", {record<r::BrowserTarget>("card", "BrowserTarget")}, none, task, "DevtoolsEndpoint"},
        {"browser_stop", {text("id")}, none, task, "nothing"},
        {"browser_status", {text("id")}, none, at_once, "DevtoolsEndpoint or null"},
        {"browser_available", {}, none, at_once, "boolean"},
        // git, github and IDEs
        {"git_repos", {text("workspace"), texts("paths")}, none, task, "list of RepoStatus"},
        {"git_pull", {text("root")}, none, task, "RepoStatus"},
        {"git_push", {text("root")}, none, task, "RepoStatus"},
        {"git_commit_push", {text("root"), text("message")}, none, task, "RepoStatus"},
        {"git_ai_plan", {text("root"), text("tool"), text("model")}, handle, task, "CommitPlan"},
        {"git_ai_commit",
         {text("root"), text("fingerprint"), record_list<r::CommitInput>("commits", "list of CommitInput"),
          boolean("push")},
         none, task, "CommitOutcome"},
        {"git_ai_undo", {text("root"), text("base"), text("head")}, none, task, "RepoStatus"},
        {"github_pr_context", {text("root")}, none, task, "PrContext"},
        {"github_pr_open", {text("root"), record<r::PrRequest>("request", "PrRequest")}, none, task,
         "PullRequest"},
        {"github_browse", {text("url")}, none, task, "nothing"},
        {"ide_list", {}, none, task, "list of IdeEntry"},
        {"ide_open", {text("ide"), text("folder")}, none, task, "nothing"},
        // workspace assistant and memory server
        {"assistant_start", {text("workspace"), text("cwd"), text("model")}, assistant, task, "nothing"},
        {"assistant_send", {text("workspace"), text("text")}, assistant, task, "nothing"},
        {"assistant_interrupt", {text("workspace")}, assistant, task, "nothing"},
        {"assistant_reset", {text("workspace")}, assistant, task, "nothing"},
        {"assistant_stop", {text("workspace")}, assistant, task, "nothing"},
        {"assistant_claim", {text("id")}, none, at_once, "boolean"},
        {"assistant_reply", {text("id"), any("result"), optional_text("error")}, none, at_once, "nothing"},
        {"memory_setup", {}, none, task, "MemorySetup"},
        {"memory_install", {boolean("captureClaude")}, none, task, "MemorySetup"},
        {"memory_save_llm", {record<r::LlmSettings>("settings", "LlmSettings"), text("key")}, none, task,
         "MemorySetup"},
        {"memory_models", {text("provider"), text("baseUrl"), text("key")}, none, task, "list of texts"},
        {"memory_start_server", {}, none, task, "nothing"},
        {"memory_open_web", {}, none, task, "nothing"},
        {"memory_overview", {}, none, task, "MemoryOverview"},
        {"memory_web_password", {}, none, at_once, "text"},
        // application shell
        {"onboarding_seen", {}, handle, at_once, "boolean"},
        {"onboarding_mark_seen", {}, handle, at_once, "nothing"},
        {"update_check", {}, handle | pending_update, task, "update description or null"},
        {"update_install", {channel("onEvent")}, handle | pending_update, task, "nothing"},
    };
}

}  // namespace

// Each call builds a complete, independent table. The std::logic_error that add throws for a
// repeated name or an unsupported name length is not caught here, so a mistake in the rows reaches
// whoever asked for the table, and no half-filled table is returned.
CommandTable command_table() {
    CommandTable table;
    // The temporary list is itself the loop's range and so lives until the loop ends, which makes
    // moving out of its elements valid. Moving spares a copy of each argument list.
    for (auto& command : rows()) table.add(std::move(command));
    // Comes after the rows because a binder passes just a name and a handler. The arguments, run
    // kind and result must already be in the table under that name.
    bind_command_handlers(table);
    // The table's length buckets hold positions rather than pointers, so they still match the rows
    // after the table is moved or copied to the caller.
    return table;
}

}  // namespace kestrova::app
