/*
 * Registers the update check and installation, which both work on the one PendingUpdate in the app
 * state; installation also takes the app handle and the page's channel from the onEvent argument.
 */
#include "app/channel.hpp"
#include "app/commands/command_handlers.hpp"
#include "app/commands/command_table.hpp"
#include "app/updater/update_flow.hpp"

namespace kestrova::app {

void bind_update_commands(CommandTable& table) {
    table.bind("update_check", [](const CommandCall& call) {
        return update_check(*call.app.state<PendingUpdate>(), updater_settings());
    });
    table.bind("update_install", [](const CommandCall& call) {
        auto& channel = *call.args.get<std::shared_ptr<Channel>>("onEvent");
        return update_install(call.app, *call.app.state<PendingUpdate>(), channel);
    });
}

}  // namespace kestrova::app
