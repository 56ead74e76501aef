/*
 * Collects the commands of each feature into one table and hands three of them what they need from
 * this folder: terminals get the shared launch services, project cards the log registry, git the
 * planner's services. The app commands receive a callback that ends this process's work before an
 * update takes its place. The table is built anew on each call.
 */
#include "wiring/command_table.hpp"

#include "accounts/account_commands.hpp"
#include "app/app_commands.hpp"
#include "assistant/assistant_commands.hpp"
#include "assistant/memory_commands.hpp"
#include "data_cards/data_card_commands.hpp"
#include "git/git_commands.hpp"
#include "orchestrator/agent_commands.hpp"
#include "project_cards/project_card_commands.hpp"
#include "storage/storage_commands.hpp"
#include "terminals/terminal_commands.hpp"
#include "wiring/ai_plan_services.hpp"
#include "wiring/app_exit.hpp"
#include "wiring/launch_services.hpp"
#include "wiring/program_end.hpp"
#include "wiring/program_registries.hpp"

namespace kestrova::wiring {

app::CommandTable command_table() {
    app::CommandTable table;
    table.add(storage::storage_commands());
    table.add(terminals::terminal_commands(launch_services()));
    table.add(orchestrator::agent_commands());
    table.add(accounts::account_commands());
    table.add(project_cards::project_card_commands(program_log_cards()));
    table.add(data_cards::data_card_commands());
    table.add(git::git_commands(ai_plan_services()));
    table.add(assistant::assistant_commands());
    table.add(assistant::memory_commands(program_memory_supervisor()));
    // An update replaces the process in place: what runs is stopped, and the
    // data folders' last write lands before the new program starts.
    table.add(app::app_commands([](const AppHandle& app) {
        // A step that throws is swallowed in there, so a failed stop does not keep the data writes
        // below from being closed.
        app_exit_cleanup(app);
        data_writes_close(app);
    }));
    return table;
}

}  // namespace kestrova::wiring
