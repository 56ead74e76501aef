/*
 * Turns database cards into the settings texts that the PostgreSQL, MySQL and Redis clients read;
 * nothing here writes a file. PostgreSQL gets one text for a whole list of cards, MySQL and Redis
 * one per card. The write and production flags and the caller's time limit become server options,
 * start-up statements or plain fields, depending on the client. Cards are not checked here: a line
 * break in a PostgreSQL value would start a new setting, which database_link_validate rules out.
 */
#include "data_cards/database_client_texts.hpp"

#include <nlohmann/json.hpp>

#include "base/unicode_trim.hpp"
#include "data_cards/database_link_check.hpp"

namespace kestrova::data_cards {

std::string pg_service_text(const std::vector<records::DatabaseLink>& cards, ClientFilesUse use) {
    std::string text = "# Gerado pelo Kestrova a cada mudança nos cards de banco.\n";
    for (const auto& card : cards) {
        if (card.engine != records::Engine::postgres) continue;
        text += "\n[" + card.alias + "]\n";
        text += "host=" + std::string(unicode_trim(card.host)) + "\n";
        text += "port=" + std::to_string(card.port) + "\n";
        text += "dbname=" + card.database + "\n";
        text += "user=" + card.user + "\n";
        if (!card.password.empty()) text += "password=" + card.password + "\n";
        std::string options;
        if (!card.write) options = "-c default_transaction_read_only=on";
        // The caller's limit wins, then a production card gets the consultant's; an agent's other
        // cards get none.
        const auto limit = use.statement_limit ? use.statement_limit
                           : card.production   ? std::optional(kConsultantStatementLimit)
                                               : std::nullopt;
        // The unit matters, since PostgreSQL reads a bare number as milliseconds. A read-only card
        // with a 30 s limit gives "-c default_transaction_read_only=on -c statement_timeout=30s".
        if (limit)
            options += (options.empty() ? "" : " ") + std::string("-c statement_timeout=") +
                       std::to_string(limit->count()) + "s";
        if (!options.empty()) text += "options=" + options + "\n";
    }
    return text;
}

// Option files expand backslash escapes and take "#" as a comment, so a raw password could be read
// differently. The value a"b\c becomes "a\"b\\c".
std::string mysql_option_quote(const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string mysql_option_file_text(const records::DatabaseLink& card, ClientFilesUse use) {
    std::string text = "# Gerado pelo Kestrova a cada mudança no card \"" + card.alias + "\".\n[client]\n";
    text += "host=" + mysql_option_quote(std::string(unicode_trim(card.host))) + "\n";
    text += "port=" + std::to_string(card.port) + "\n";
    text += "connect-timeout=10\n";
    if (!card.user.empty()) text += "user=" + mysql_option_quote(card.user) + "\n";
    if (!card.password.empty()) text += "password=" + mysql_option_quote(card.password) + "\n";
    if (!card.database.empty()) text += "database=" + mysql_option_quote(card.database) + "\n";
    // Other client programs read [client] too, so options meant for the mysql client go in its own
    // group.
    text += "[mysql]\n";
    std::vector<std::string> init;
    if (!card.write) init.push_back("SET SESSION TRANSACTION READ ONLY");
    if (use.statement_limit) {
        // Each server runs only its own comment: MariaDB skips MySQL's
        // comments of version 5.7 and later, MySQL skips "/*M!".
        const auto seconds = use.statement_limit->count();
        // MariaDB counts in seconds and MySQL in milliseconds: a limit of 30 gives 30 and 30000.
        init.push_back("SET /*M!100108 SESSION max_statement_time=" + std::to_string(seconds) +
                       " */ /*!50708 SESSION max_execution_time=" + std::to_string(seconds * 1000) + " */");
    }
    if (!init.empty()) {
        std::string joined;
        for (const auto& statement : init) joined += (joined.empty() ? "" : "; ") + statement;
        // The statements hold no quotes or backslashes, so they need no escaping.
        text += "init-command=\"" + joined + "\"\n";
    }
    if (card.production) text += "safe-updates\n";
    return text;
}

std::string redis_settings_text(const records::DatabaseLink& card, const std::string& cli, ClientFilesUse use) {
    // nlohmann's object keeps its members sorted by name, the file's order.
    nlohmann::json settings = {
        {"alias", card.alias},           {"cli", cli},
        {"db", redis_db_number(card)},   {"host", std::string(unicode_trim(card.host))},
        {"password", card.password},     {"port", card.port},
        {"production", card.production}, {"user", card.user},
        {"write", card.write},
    };
    if (use.statement_limit) settings["limitSeconds"] = use.statement_limit->count();
    // Invalid UTF-8 in a field becomes the replacement character; the default handler would throw.
    return settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrova::data_cards
