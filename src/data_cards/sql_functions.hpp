#pragma once

#include <string_view>

#include "data_cards/sql_tokens.hpp"

// The functions a consultant's SQL may call: per engine, those a read needs
// and that are known to only read (aggregates, window functions, text, dates,
// numbers, JSON, arrays, ranges, casts, series and the catalogue's helpers).
// A function that is not listed is refused, whatever it does. Also linked by
// the SQLite reader (kestrova-sqlite-read), whose authorizer holds the same
// list on the engine's side.
namespace kestrova::data_cards {

// `name` in ASCII lower case, as the SQL tokens carry it.
bool sql_function_reads(std::string_view name, SqlDialect dialect);

// The SQLite pragmas that only describe the schema or the library, which the
// reader's authorizer and the consultant's policy let through, as a PRAGMA
// or a table (pragma_table_info('t') reads one).
bool sqlite_pragma_describes(std::string_view name);

}  // namespace kestrova::data_cards
