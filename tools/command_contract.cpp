// Prints web/src/core/commands/contract.ts from the program's command table:
// every command with its run kind and argument keys and kinds, in table order.
// The page's command wrappers are type-checked against it, and a test fails
// while the committed file differs from what this prints.
#include <iostream>
#include <string>

#include "app/commands/command_table.hpp"
#include "wiring/command_table.hpp"

namespace {

using namespace kestrova::app;

// The kind as the page reads it: "optional " in front when the key may be absent.
std::string contract_kind(const ArgSpec& arg) {
    const std::string kind(arg.kind);
    if (arg.presence == Presence::optional && !kind.starts_with("optional ")) return "optional " + kind;
    return kind;
}

}  // namespace

int main() {
    std::cout << "// Generated from the back end's command table by the command_contract program; do not edit.\n"
              << "export const commandContract = {\n";
    const CommandTable table = kestrova::wiring::command_table();
    for (const CommandSpec& command : table.commands()) {
        std::cout << "  " << command.name << ": { run: '" << (command.run == RunKind::at_once ? "at once" : "task")
                  << "', " << (command.raw_body ? "raw: true, " : "") << "args: {";
        const char* separator = " ";
        for (const ArgSpec& arg : command.args) {
            std::cout << separator << arg.key << ": '" << contract_kind(arg) << "'";
            separator = ", ";
        }
        std::cout << (command.args.empty() ? "} },\n" : " } },\n");
    }
    std::cout << "} as const;\n";
}
