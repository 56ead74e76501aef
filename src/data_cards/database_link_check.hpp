#pragma once

#include <string>

#include "records/log_database_links.hpp"

// Whether a database card can be used by the engines' clients at all.
namespace kestrova::data_cards {

// 1 to 60 ASCII letters, digits, "_" and "-".
bool database_alias_valid(const std::string& alias);

// A 1-60 character alias of ASCII letters, digits, "_" and "-"; no line break
// or NUL in host, database, user or password; by engine: an absolute SQLite
// path (starting with "/"), a host for the servers, a numeric Redis database.
bool database_link_validate(const records::DatabaseLink& card);

// The trimmed Redis database field, or "0" when it is empty.
std::string redis_db_number(const records::DatabaseLink& card);

}  // namespace kestrova::data_cards
