#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "app/commands/command_table.hpp"
#include "wiring/command_table.hpp"

namespace kestrova::test_support {

// The program's command table with the given handlers in place of the rows'
// own, so a test or benchmark reads the real rows but runs its own handler.
// The handler finds the arguments in call.args, in the row's order.
inline app::CommandTable table_with(std::initializer_list<std::pair<std::string_view, app::Handler>> handlers) {
    const app::CommandTable program = wiring::command_table();
    app::CommandTable table;
    for (app::CommandSpec row : program.commands()) {
        for (const auto& [name, handler] : handlers)
            if (row.name == name) row.handler = handler;
        table.add(std::move(row));
    }
    return table;
}

// The program's command table with no handler at all: every call whose
// arguments read well answers that the command is not available.
inline app::CommandTable unbound_table() {
    const app::CommandTable program = wiring::command_table();
    app::CommandTable table;
    for (app::CommandSpec row : program.commands()) {
        row.handler = nullptr;
        table.add(std::move(row));
    }
    return table;
}

}  // namespace kestrova::test_support
