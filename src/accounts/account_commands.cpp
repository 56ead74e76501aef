#include "accounts/account_commands.hpp"

#include "app/commands/argument_kinds.hpp"
#include "records/accounts.hpp"

namespace kestrova::accounts {

using namespace app;

std::vector<CommandSpec> account_commands() {
    const auto provider = [] { return record<records::ProviderInput>("provider", "ProviderInput"); };
    return {
        command("account_login", task, "nothing", args(text("tool"), text("dir"), channel("onEvent"))),
        command("account_login_cancel", task, "nothing", args(text("dir"))),
        command("account_login_code", task, "nothing", args(text("dir"), text("code"))),
        command("account_logout", task, "nothing", args(text("tool"), text("dir"))),
        command("account_status", task, "AccountStatus", args(text("tool"), text("dir"))),
        command("account_usage", task, "AccountUsage", args(text("tool"), text("dir"))),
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
