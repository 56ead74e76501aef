/*
 * Attaches handlers to table rows by command name, answering two onboarding commands here and
 * leaving the rest to one binder per subsystem.
 */
#include "app/commands/command_handlers.hpp"

#include "app/commands/command_table.hpp"
#include "app/onboarding.hpp"

namespace kestrova::app {

void bind_command_handlers(CommandTable& table) {
    // Handlers answer JSON text, so the boolean is spelled out as a word.
    table.bind("onboarding_seen", [](const CommandCall&) { return std::string(onboarding_seen() ? "true" : "false"); });
    table.bind("onboarding_mark_seen", [](const CommandCall&) {
        onboarding_mark_seen();
        return std::string("null");
    });
    bind_storage_commands(table);
    bind_terminal_commands(table);
    bind_agent_commands(table);
    bind_update_commands(table);
    bind_assistant_commands(table);
    bind_project_cards_commands(table);
}

}  // namespace kestrova::app
