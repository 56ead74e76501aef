#pragma once

#include <string_view>

#include "data_cards/sql_tokens.hpp"

namespace kestrova::data_cards {

// Every statement of the text only reads: it begins with a read form of its
// engine (SELECT, WITH, VALUES, TABLE, SHOW, EXPLAIN, and DESCRIBE/DESC in
// MySQL) and names nothing that writes, runs a program, reaches a file or
// another server, or changes the session. Text the tokenizer cannot read
// fully is refused; text without any statement runs nothing and passes.
bool sql_reads_only(std::string_view sql, SqlDialect dialect);

}  // namespace kestrova::data_cards
