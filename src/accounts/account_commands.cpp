/*
 * Builds the table of commands for tool accounts, Cursor, AI providers and OpenCode keys. Each
 * entry ties a command name to how it runs, a description of its result, its arguments and a
 * lambda that does the work. The lambdas hold no state: they forward to the account functions or
 * to a default store, and those with a result return it as JSON text. Account commands that touch
 * a folder check the tool and folder before going on, either here or in the function they call.
 */
#include "accounts/account_commands.hpp"

#include <nlohmann/json.hpp>

#include "accounts/account_login.hpp"
#include "accounts/account_logout.hpp"
#include "accounts/account_status.hpp"
#include "accounts/account_tool.hpp"
#include "accounts/account_usage.hpp"
#include "accounts/ai_provider_calls.hpp"
#include "accounts/ai_provider_store.hpp"
#include "accounts/cursor_account.hpp"
#include "accounts/cursor_models.hpp"
#include "accounts/opencode_keys.hpp"
#include "app/channel.hpp"
#include "app/commands/argument_kinds.hpp"
#include "base/record/record_io.hpp"
#include "records/accounts.hpp"

namespace kestrova::accounts {

namespace {

using namespace app;
using nlohmann::json;

// Writes compact JSON on one line and keeps non-ASCII characters as they are. Invalid UTF-8 is
// replaced by U+FFFD, where the library's default handler would throw and lose the whole answer.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The counterpart of dump for record types, which records::write_json appends to a text directly,
// without a json value in between.
template <class T>
std::string record_text(const T& value) {
    std::string out;
    records::write_json(out, value);
    return out;
}

using records::ProviderInput;
using Key = std::optional<std::string>;

}  // namespace

// The provider argument is built by a small lambda because saving, listing models and testing all
// take the same record, and each entry needs its own description of it.
std::vector<CommandSpec> account_commands() {
    const auto provider = [] { return record<records::ProviderInput>("provider", "ProviderInput"); };
    return {
        command("account_login", network_task, "nothing", args(text("tool"), text("dir"), channel("onEvent")),
                [](const CommandCall&, const std::string& tool, const std::string& dir,
                   const std::shared_ptr<Channel>& on_event) {
                    // The channel is captured by value as a shared pointer: account_login returns
                    // while its threads still send messages, so the sink must keep the channel
                    // alive after this call ends.
                    account_login(tool, dir, [on_event](const json& message) { on_event->send(message); });
                }),
        command("account_login_cancel", task, "nothing", args(text("dir")),
                [](const CommandCall&, const std::string& dir) { account_login_cancel(dir); }),
        command(
            "account_login_code", task, "nothing", args(text("dir"), text("code")),
            [](const CommandCall&, const std::string& dir, const std::string& code) { account_login_code(dir, code); }),
        command("account_logout", task, "nothing", args(text("tool"), text("dir")),
                [](const CommandCall&, const std::string& tool, const std::string& dir) {
                    // account_logout does not call this check itself, so it comes first here; a
                    // rejected pair throws before the tool is run or the folder is marked. The
                    // login command needs no such line because account_login starts with the same
                    // check.
                    account_command_check(tool, dir);
                    account_logout(tool, dir);
                }),
        command("account_status", task, "AccountStatus", args(text("tool"), text("dir")),
                [](const CommandCall&, const std::string& tool, const std::string& dir) {
                    account_command_check(tool, dir);
                    return dump(account_status_read(tool, dir));
                }),
        command("account_usage", network_task, "AccountUsage", args(text("tool"), text("dir")),
                [](const CommandCall&, const std::string& tool, const std::string& dir) {
                    // A rejected pair throws here, before any reading of the account's usage
                    // begins.
                    account_command_check(tool, dir);
                    return dump(account_usage_read(tool, dir));
                }),
        command("cursor_account_login", network_task, "CursorAccountStatus with ok", args(),
                [](const CommandCall&) { return dump(cursor_account_login()); }),
        command("cursor_account_login_cancel", task, "nothing", args(),
                [](const CommandCall&) { cursor_login_kill(); }),
        command("cursor_account_logout", task, "CursorAccountStatus", args(),
                [](const CommandCall&) { return dump(cursor_account_logout()); }),
        command("cursor_account_status", network_task, "CursorAccountStatus", args(),
                [](const CommandCall&) { return dump(cursor_status_read()); }),
        command("cursor_models", network_task, "list of model entries", args(),
                [](const CommandCall&) { return dump(cursor_models()); }),
        // The vault may block on D-Bus or an unlock prompt: never on the window's thread.
        command("ai_providers_list", task, "list of ProviderListing", args(),
                [](const CommandCall&) { return record_text(ai_providers_list(default_provider_store())); }),
        command("ai_provider_save", task, "ProviderListing", args(provider(), optional_text("key")),
                [](const CommandCall&, const ProviderInput& input, const Key& key) {
                    // The key stays optional on its way down, so the callee can tell a key that
                    // was not given from an empty one.
                    return record_text(ai_provider_save(default_provider_store(), input, key));
                }),
        command("ai_provider_delete", task, "nothing", args(text("id")),
                [](const CommandCall&, const std::string& id) { ai_provider_delete(default_provider_store(), id); }),
        command("ai_provider_models", network_task, "list of texts", args(provider(), optional_text("key")),
                [](const CommandCall&, const ProviderInput& input, const Key& key) {
                    return dump(ai_provider_models(default_provider_store(), input, key));
                }),
        command("ai_provider_test", network_task, "text", args(provider(), optional_text("key")),
                [](const CommandCall&, const ProviderInput& input, const Key& key) {
                    // Even a plain text goes through dump, which turns it into a quoted and
                    // escaped JSON string: ok is answered as "ok", quotes included.
                    return dump(ai_provider_test(default_provider_store(), input, key));
                }),
        command("opencode_keys_list", task, "list of KeyedProvider", args(),
                [](const CommandCall&) {
                    // Opening the store and reading it are both inside the try, so a failure of
                    // either answers an empty list instead of an error.
                    try {
                        return record_text(opencode_keys_list(default_opencode_key_store()));
                    } catch (const std::exception&) {
                        // The explicit std::string matters: both returns must have the same type
                        // for the lambda's return type to be deduced, and a bare literal would not
                        // compile.
                        return std::string("[]");  // no data folder: nothing saved
                    }
                }),
        command("opencode_key_save", task, "list of KeyedProvider", args(text("id"), text("name"), text("key")),
                [](const CommandCall&, const std::string& id, const std::string& name, const std::string& key) {
                    // Exceptions pass through here, unlike in the listing above: an empty list in
                    // answer to a failed save would look like a result.
                    return record_text(opencode_key_save(default_opencode_key_store(), id, name, key));
                }),
        command("opencode_key_delete", task, "list of KeyedProvider", args(text("id")),
                [](const CommandCall&, const std::string& id) {
                    return record_text(opencode_key_delete(default_opencode_key_store(), id));
                }),
    };
}

}  // namespace kestrova::accounts
