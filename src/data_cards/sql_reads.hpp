#pragma once

#include <string>
#include <string_view>

#include "data_cards/sql_tokens.hpp"

namespace kestrova::data_cards {

struct SqlReadCheck {
    bool reads = false;
    // When that is what refuses the text: the first function it calls that is
    // not known to only read, as written ("pg_catalog.x" when qualified).
    std::string function;
};

// Every statement of the text only reads: it begins with a read form of its
// engine (SELECT, WITH, VALUES, TABLE, SHOW, EXPLAIN, and DESCRIBE/DESC in
// MySQL), names nothing that writes, copies, runs a prepared statement or
// explains by running, and calls only functions known to only read
// (sql_function_reads). A name followed by "(" is a call unless the engine's
// syntax puts the parenthesis there (IN (...), OVER (...), ...) or it names
// an alias with its column list (after AS or ")", or a WITH query's name). A
// call qualified by a schema refuses, PostgreSQL's pg_catalog excepted. Text
// the tokenizer cannot read fully is refused; text without any statement runs
// nothing and passes. In SQLite a PRAGMA that only describes
// (sqlite_pragma_describes), with at most one value, reads too.
SqlReadCheck sql_read_check(std::string_view sql, SqlDialect dialect);
bool sql_reads_only(std::string_view sql, SqlDialect dialect);

}  // namespace kestrova::data_cards
