/*
 * Holds the command table to a written list of command names, so that adding, dropping or renaming
 * a command, or changing how it runs, fails a test until the list is changed too. The list is
 * split on white space and its words are looked up one at a time, while two size checks catch what
 * the lookups alone would miss. A second test goes the other way, walking the table itself to
 * collect the commands with a channel argument or a raw body.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/commands/command_table.hpp"

namespace kestrova::app {
namespace {

// Every command the page may call, with "!" marking those that run at once.
constexpr const char* inventory = R"(
workspaces_load workspaces_save workspaces_history workspaces_history_read workspaces_history_clear
workspaces_export workspaces_import board_get board_update board_remove board_import
terminal_create terminal_write! terminal_paste! terminal_resize! terminal_close default_directory!
agent_configure agent_start agent_stop agent_send agent_interrupt agent_background agent_task_stop
agent_switch_account agent_permission agent_compact agent_clear agent_resume agent_sessions agent_snapshot
agent_models agent_worker agent_files agent_pr_context agent_pr_open chat_stop worktree_status worktree_merge
worktree_discard account_login account_login_cancel account_login_code account_logout account_status
account_usage cursor_account_login cursor_account_login_cancel cursor_account_logout cursor_account_status
cursor_models ai_providers_list! ai_provider_save! ai_provider_delete! ai_provider_models ai_provider_test
opencode_keys_list! opencode_key_save! opencode_key_delete! opencode_catalog log_start log_stop log_remove
log_clear! log_snapshot! code_summary code_tree code_read code_stat code_search code_diff docker_status
docker_run docker_push_plan docker_confirm! folder_summary folder_index folder_reveal attachment_save
api_send api_history! api_history_clear! database_check database_redis_keys database_redis_key browser_start
browser_stop browser_status! browser_available! git_repos git_pull git_push git_commit_push git_ai_plan
git_ai_commit git_ai_undo github_pr_context github_pr_open github_browse ide_list ide_open assistant_start
assistant_send assistant_interrupt assistant_reset assistant_stop assistant_claim! assistant_reply!
memory_setup memory_install memory_save_llm memory_models memory_start_server memory_open_web memory_overview
memory_web_password! onboarding_seen! onboarding_mark_seen! update_check update_install
)";

TEST(CommandTable, HoldsTheWholeInventoryWithRunKinds) {
    const CommandTable table = command_table();
    // Reading with >> skips line breaks and runs of spaces alike, so the layout of the list has no
    // meaning. The word terminal_write! gives the name terminal_write and the kind at_once;
    // board_get, without the mark, gives task.
    std::istringstream words(inventory);
    std::set<std::string> expected;
    for (std::string word; words >> word;) {
        const bool at_once = word.back() == '!';
        if (at_once) word.pop_back();
        SCOPED_TRACE(word);
        expected.insert(word);
        const CommandSpec* command = table.find(word);
        // Ends the test on a missing name, since the next check reads through the pointer.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->run, at_once ? RunKind::at_once : RunKind::task);
    }
    // The set drops repeats, so a name listed twice would leave fewer than 120 entries. With the
    // listed names all found above, an equal table size means the table holds no command the list
    // lacks.
    EXPECT_EQ(expected.size(), 120u);
    EXPECT_EQ(table.commands().size(), 120u);
}

// Channels are created per call by the page; only the three streaming commands
// take one, and only attachment_save takes a raw body.
TEST(CommandTable, StreamingAndRawBodyCommands) {
    std::set<std::string_view> with_channel, with_raw_body;
    for (const auto& command : command_table().commands()) {
        for (const auto& arg : command.args)
            if (arg.presence == Presence::channel) with_channel.insert(command.name);
        if (command.raw_body) with_raw_body.insert(command.name);
    }
    EXPECT_EQ(with_channel, (std::set<std::string_view>{"terminal_create", "account_login", "update_install"}));
    EXPECT_EQ(with_raw_body, (std::set<std::string_view>{"attachment_save"}));
}

}  // namespace
}  // namespace kestrova::app
