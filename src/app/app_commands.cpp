/*
 * Builds the command list for the onboarding marker and the self-update, pairing each name, way of
 * running, result description and argument list with a handler. Both update handlers take the same
 * PendingUpdate from the app's managed state, so it must be registered before they run.
 */
#include "app/app_commands.hpp"

#include "app/channel.hpp"
#include "app/commands/argument_kinds.hpp"
#include "app/onboarding.hpp"
#include "app/pending_update.hpp"
#include "app/updater/update_flow.hpp"

namespace kestrova::app {

std::vector<CommandSpec> app_commands(std::function<void(const AppHandle&)> exit_cleanup) {
    return {
        command("onboarding_seen", at_once, "boolean", args(),
                [](const CommandCall&) { return std::string(onboarding_seen() ? "true" : "false"); }),
        command("onboarding_mark_seen", at_once, "nothing", args(), [](const CommandCall&) { onboarding_mark_seen(); }),
        command(
            "update_check", network_task, "update description or null", args(),
            [](const CommandCall& call) { return update_check(*call.app.state<PendingUpdate>(), updater_settings()); }),
        command(
            "update_install", network_task, "nothing", args(channel("onEvent")),
            [exit_cleanup = std::move(exit_cleanup)](const CommandCall& call, const std::shared_ptr<Channel>& events) {
                // The cleanup is given the handle of the app that made this call.
                return update_install(*call.app.state<PendingUpdate>(), *events, [&] { exit_cleanup(call.app); });
            }),
    };
}

}  // namespace kestrova::app
