/*
 * Ties the command names of the API, database and browser cards to the functions that carry them
 * out, and turns what those functions give back into JSON text. The database and history handlers
 * return their text directly, while api_send keeps the Responder and answers later from a
 * completion callback. Failures of the Redis browsing arrive as ClientRunError values and leave
 * here as UserError, whereas database_check reports a failed connection inside its ordinary
 * result.
 */
#include "data_cards/data_card_commands.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "app/commands/argument_kinds.hpp"
#include "base/record/codec.hpp"
#include "base/user_error.hpp"
#include "data_cards/api_history.hpp"
#include "data_cards/api_request.hpp"
#include "data_cards/api_servers.hpp"
#include "data_cards/browser_registry.hpp"
#include "data_cards/database_check.hpp"
#include "data_cards/redis_browse.hpp"
#include "records/api_links.hpp"
#include "records/card_links.hpp"
#include "records/log_database_links.hpp"

namespace kestrova::data_cards {

using namespace app;

namespace {

// Answers when the transfer ends, holding no worker while it waits.
void api_send(const CommandCall&, Responder&& reply, records::ApiLink card, records::ApiCall call) {
    // Checked before anything is moved or started, so a bad id ends the command with this error
    // and no transfer begins.
    if (!api_card_id_valid(card.id)) throw UserError("Card de API inválido.");
    // The Responder moves into a shared_ptr because a lambda that owned a move-only object could
    // not be copied. The callback keeps it alive after this function has returned.
    api_request_start(
        std::move(card), "Você", false, std::move(call),
        [reply = std::make_shared<Responder>(std::move(reply))](ApiOutcome outcome) {
            // The outcome holds either an error text or an ApiResponse, so exactly one of reject
            // and resolve runs for each call of the callback.
            if (auto* error = std::get_if<std::string>(&outcome))
                reply->reject(std::move(*error));
            else
                reply->resolve(records::api_response_to_json_string(std::get<records::ApiResponse>(outcome)));
        });
}

std::string api_history(const CommandCall&, const std::string& id) {
    std::string out;
    records::write_json(out, api_call_log_get(id));
    return out;
}

// A card that cannot connect still gives a normal answer here: the failure travels in the written
// record, not as an exception.
std::string database_check(const CommandCall&, const records::DatabaseLink& card) {
    std::string out;
    records::write_json(out, database_check_run(card));
    return out;
}

// Both Redis handlers call this first, so that an unusable card gets the "not configured" message
// before any key is scanned or read.
void redis_card_require(const records::DatabaseLink& card) {
    if (!redis_card_usable(card)) throw UserError(std::string(kRedisNotConfigured));
}

std::string database_redis_keys(const CommandCall&, const records::DatabaseLink& card, const std::string& pattern) {
    redis_card_require(card);
    auto keys = redis_keys_scan(card, pattern);
    // The client's own error text becomes the user's message. Past this line the variant holds the
    // key list, so the std::get below cannot throw.
    if (auto* error = std::get_if<ClientRunError>(&keys)) throw UserError(error->text);
    return nlohmann::json(std::get<std::vector<std::string>>(keys)).dump();
}

std::string database_redis_key(const CommandCall&, const records::DatabaseLink& card, const std::string& key) {
    redis_card_require(card);
    auto value = redis_key_read(card, key);
    if (auto* error = std::get_if<ClientRunError>(&value)) throw UserError(error->text);
    std::string out;
    records::write_json(out, std::get<records::RedisKeyValue>(value));
    return out;
}

std::string endpoint_text(const records::DevtoolsEndpoint& endpoint) {
    // Each inner pair starts with a string, so the library builds an object and not a list: port
    // 9222 gives {"port":9222,"ws":...}.
    return nlohmann::json{{"port", endpoint.port}, {"ws", endpoint.ws}}.dump();
}

}  // namespace

std::vector<CommandSpec> data_card_commands() {
    // A function and not a shared value, so each of the three database commands gets a fresh
    // argument description with the same name and record type.
    const auto database = [] { return record<records::DatabaseLink>("card", "DatabaseLink"); };
    // The entries in args stand in the order of the handler's parameters after CommandCall, so the
    // two must be changed together.
    return {
        // Only starts the transfer, so it waits behind no remote call of any pool.
        command_answered_later(
            "api_send", task, "ApiResponse",
            args(record<records::ApiLink>("card", "ApiLink"), record<records::ApiCall>("call", "ApiCall")), api_send),
        command("api_history", at_once, "list of ApiCallEntry", args(text("id")), api_history),
        command("api_history_clear", at_once, "nothing", args(text("id")),
                [](const CommandCall&, const std::string& id) { api_history_clear_card(id); }),
        command("database_check", database_task, "DatabaseCheck", args(database()), database_check),
        command("database_redis_keys", database_task, "list of texts", args(database(), text("pattern")),
                database_redis_keys),
        command("database_redis_key", database_task, "RedisKeyValue", args(database(), text("key")),
                database_redis_key),
        command("browser_start", task, "DevtoolsEndpoint",
                args(record<records::BrowserTarget>("card", "BrowserTarget")),
                [](const CommandCall&, const records::BrowserTarget& card) {
                    return endpoint_text(browser_launch(card.id, card.url));
                }),
        command("browser_stop", task, "nothing", args(text("id")),
                [](const CommandCall&, const std::string& id) { browser_card_stop(id); }),
        command("browser_status", at_once, "DevtoolsEndpoint or null", args(text("id")),
                [](const CommandCall&, const std::string& id) {
                    const auto endpoint = browser_endpoint(id);
                    // The JSON word null, as text, tells the caller that there is no endpoint for
                    // this id. An empty string would not be valid JSON.
                    return endpoint ? endpoint_text(*endpoint) : std::string("null");
                }),
        command("browser_available", at_once, "boolean", args(),
                [](const CommandCall&) { return std::string(browser_executable_find() ? "true" : "false"); }),
    };
}

}  // namespace kestrova::data_cards
