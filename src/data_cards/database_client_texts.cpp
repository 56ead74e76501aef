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
        if (card.production || use == ClientFilesUse::consultant)
            options += (options.empty() ? "" : " ") + std::string("-c statement_timeout=60s");
        if (!options.empty()) text += "options=" + options + "\n";
    }
    return text;
}

std::string mysql_option_quote(const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string mysql_option_file_text(const records::DatabaseLink& card) {
    std::string text = "# Gerado pelo Kestrova a cada mudança no card \"" + card.alias + "\".\n[client]\n";
    text += "host=" + mysql_option_quote(std::string(unicode_trim(card.host))) + "\n";
    text += "port=" + std::to_string(card.port) + "\n";
    text += "connect-timeout=10\n";
    if (!card.user.empty()) text += "user=" + mysql_option_quote(card.user) + "\n";
    if (!card.password.empty()) text += "password=" + mysql_option_quote(card.password) + "\n";
    if (!card.database.empty()) text += "database=" + mysql_option_quote(card.database) + "\n";
    text += "[mysql]\n";
    if (!card.write) text += "init-command=\"SET SESSION TRANSACTION READ ONLY\"\n";
    if (card.production) text += "safe-updates\n";
    return text;
}

std::string redis_settings_text(const records::DatabaseLink& card, const std::string& cli) {
    // nlohmann's object keeps its members sorted by name, the file's order.
    const nlohmann::json settings = {
        {"alias", card.alias},           {"cli", cli},
        {"db", redis_db_number(card)},   {"host", std::string(unicode_trim(card.host))},
        {"password", card.password},     {"port", card.port},
        {"production", card.production}, {"user", card.user},
        {"write", card.write},
    };
    return settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrova::data_cards
