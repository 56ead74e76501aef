#include "app/commands/command_handlers.hpp"
#include "app/commands/command_table.hpp"

namespace kestrova::app {

void bind_agent_commands(CommandTable&) {}

}  // namespace kestrova::app
