#include "app/commands/command_handlers.hpp"
#include "app/commands/command_table.hpp"

namespace kestrova::app {

void bind_assistant_commands(CommandTable& table) {
    // No assistant session runs before assistant_start exists, so stopping a
    // workspace's session (as its deletion does) finds none.
    table.bind("assistant_stop", [](const CommandCall&) { return std::string("null"); });
}

}  // namespace kestrova::app
