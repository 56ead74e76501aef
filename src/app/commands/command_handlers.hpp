#pragma once

namespace kestrova::app {

class CommandTable;

// Binds every handler that exists so far; the other commands answer that they
// are not available yet.
void bind_command_handlers(CommandTable& table);

// One binder per subsystem, each in its own file beside this one.
void bind_storage_commands(CommandTable& table);
void bind_terminal_commands(CommandTable& table);
void bind_agent_commands(CommandTable& table);
void bind_update_commands(CommandTable& table);
void bind_assistant_commands(CommandTable& table);
void bind_project_cards_commands(CommandTable& table);

}  // namespace kestrova::app
