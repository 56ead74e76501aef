#include "accounts/account_commands.hpp"

#include <nlohmann/json.hpp>

#include "accounts/account_login.hpp"
#include "accounts/account_logout.hpp"
#include "accounts/account_status.hpp"
#include "accounts/account_tool.hpp"
#include "accounts/account_usage.hpp"
#include "app/channel.hpp"
#include "app/commands/argument_kinds.hpp"
#include "records/accounts.hpp"

namespace kestrova::accounts {

namespace {

using namespace app;
using nlohmann::json;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::vector<CommandSpec> account_commands() {
    const auto provider = [] { return record<records::ProviderInput>("provider", "ProviderInput"); };
    return {
        command("account_login", task, "nothing", args(text("tool"), text("dir"), channel("onEvent")),
                [](const CommandCall&, const std::string& tool, const std::string& dir,
                   const std::shared_ptr<Channel>& on_event) {
                    account_login(tool, dir, [on_event](const json& message) { on_event->send(message); });
                }),
        command("account_login_cancel", task, "nothing", args(text("dir")),
                [](const CommandCall&, const std::string& dir) { account_login_cancel(dir); }),
        command(
            "account_login_code", task, "nothing", args(text("dir"), text("code")),
            [](const CommandCall&, const std::string& dir, const std::string& code) { account_login_code(dir, code); }),
        command("account_logout", task, "nothing", args(text("tool"), text("dir")),
                [](const CommandCall&, const std::string& tool, const std::string& dir) {
                    account_command_check(tool, dir);
                    account_logout(tool, dir);
                }),
        command("account_status", task, "AccountStatus", args(text("tool"), text("dir")),
                [](const CommandCall&, const std::string& tool, const std::string& dir) {
                    account_command_check(tool, dir);
                    return dump(account_status_read(tool, dir));
                }),
        command("account_usage", task, "AccountUsage", args(text("tool"), text("dir")),
                [](const CommandCall&, const std::string& tool, const std::string& dir) {
                    // The empty folder is the tool's default account.
                    if (dir.empty())
                        account_tool_check(tool);
                    else
                        account_command_check(tool, dir);
                    return dump(account_usage_read(tool, dir));
                }),
        command("cursor_account_login", task, "CursorAccountStatus with ok", args()),
        command("cursor_account_login_cancel", task, "nothing", args()),
        command("cursor_account_logout", task, "CursorAccountStatus", args()),
        command("cursor_account_status", task, "CursorAccountStatus", args()),
        command("cursor_models", task, "list of model entries", args()),
        command("ai_providers_list", at_once, "list of ProviderListing", args()),
        command("ai_provider_save", at_once, "ProviderListing", args(provider(), optional_text("key"))),
        command("ai_provider_delete", at_once, "nothing", args(text("id"))),
        command("ai_provider_models", task, "list of texts", args(provider(), optional_text("key"))),
        command("ai_provider_test", task, "text", args(provider(), optional_text("key"))),
        command("opencode_keys_list", at_once, "list of KeyedProvider", args()),
        command("opencode_key_save", at_once, "list of KeyedProvider", args(text("id"), text("name"), text("key"))),
        command("opencode_key_delete", at_once, "list of KeyedProvider", args(text("id"))),
        command("opencode_catalog", task, "catalog object", args()),
    };
}

}  // namespace kestrova::accounts
