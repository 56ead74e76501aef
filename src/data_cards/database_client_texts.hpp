#pragma once

#include <string>
#include <vector>

#include "records/log_database_links.hpp"

// The texts of the generated database client files.
namespace kestrova::data_cards {

// Who runs the clients: a consultant's PostgreSQL sessions, like those of a
// production card, also end a statement that runs too long.
enum class ClientFilesUse { agent, consultant };

// The PostgreSQL connection service file: a header and one section per
// PostgreSQL card given, read-only and production carried as server options.
std::string pg_service_text(const std::vector<records::DatabaseLink>& cards,
                            ClientFilesUse use = ClientFilesUse::agent);

// The value between double quotes, backslashes doubled and quotes escaped.
std::string mysql_option_quote(const std::string& value);
std::string mysql_option_file_text(const records::DatabaseLink& card);

// The Redis settings object in compact JSON; `cli` is the redis-cli to run.
std::string redis_settings_text(const records::DatabaseLink& card, const std::string& cli);

}  // namespace kestrova::data_cards
