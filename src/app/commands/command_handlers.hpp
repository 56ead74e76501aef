#pragma once

namespace kestrova::app {

class CommandTable;

// Binds every handler that exists so far; the other commands answer that they
// are not available yet.
void bind_command_handlers(CommandTable& table);

}  // namespace kestrova::app
