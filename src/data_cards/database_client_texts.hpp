#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "data_cards/consultant_bounds.hpp"
#include "records/log_database_links.hpp"

// The texts of the generated database client files.
namespace kestrova::data_cards {

// Who runs the clients. A consultant's statements and commands end after a
// time limit; an agent's only on a production PostgreSQL card.
struct ClientFilesUse {
    std::optional<std::chrono::seconds> statement_limit;

    static ClientFilesUse agent() { return {}; }
    static ClientFilesUse consultant(std::chrono::seconds limit = kConsultantStatementLimit) { return {limit}; }
};

// The PostgreSQL connection service file: a header and one section per
// PostgreSQL card given, read-only, production and the consultant's limit
// carried as server options.
std::string pg_service_text(const std::vector<records::DatabaseLink>& cards,
                            ClientFilesUse use = ClientFilesUse::agent());

// The value between double quotes, backslashes doubled and quotes escaped.
std::string mysql_option_quote(const std::string& value);
// A read-only card's sessions open read-only; a consultant's also end each
// statement past the limit, in the server (MariaDB's max_statement_time,
// MySQL's max_execution_time, each in a comment only its server runs).
std::string mysql_option_file_text(const records::DatabaseLink& card, ClientFilesUse use = ClientFilesUse::agent());

// The Redis settings object in compact JSON. `cli` names the redis-cli found
// here, for the user to read; the script finds the one it runs itself.
// A consultant's carries "limitSeconds", after which the script ends its
// redis-cli.
std::string redis_settings_text(const records::DatabaseLink& card, const std::string& cli,
                                ClientFilesUse use = ClientFilesUse::agent());

}  // namespace kestrova::data_cards
