#include "data_cards/data_card_commands.hpp"

#include "app/commands/argument_kinds.hpp"
#include "records/api_links.hpp"
#include "records/card_links.hpp"
#include "records/log_database_links.hpp"

namespace kestrova::data_cards {

using namespace app;

std::vector<CommandSpec> data_card_commands() {
    const auto database = [] { return record<records::DatabaseLink>("card", "DatabaseLink"); };
    return {
        command("api_send", task, "ApiResponse",
                args(record<records::ApiLink>("card", "ApiLink"), record<records::ApiCall>("call", "ApiCall"))),
        command("api_history", at_once, "list of ApiCallEntry", args(text("id"))),
        command("api_history_clear", at_once, "nothing", args(text("id"))),
        command("database_check", task, "DatabaseCheck", args(database())),
        command("database_redis_keys", task, "list of texts", args(database(), text("pattern"))),
        command("database_redis_key", task, "RedisKeyValue", args(database(), text("key"))),
        command("browser_start", task, "DevtoolsEndpoint",
                args(record<records::BrowserTarget>("card", "BrowserTarget"))),
        command("browser_stop", task, "nothing", args(text("id"))),
        command("browser_status", at_once, "DevtoolsEndpoint or null", args(text("id"))),
        command("browser_available", at_once, "boolean", args()),
    };
}

}  // namespace kestrova::data_cards
