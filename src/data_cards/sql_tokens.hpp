#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tokens of SQL text as an engine's own reader sees them: comments and
// blanks dropped, quoted texts and names kept whole. What the reader does not
// fully understand (an open quote or comment, a comment the server executes or
// reads as hints, MySQL's MAX_EXECUTION_TIME among them, a quote or comment
// whose end differs between server modes or between the client and its
// server, a backslash outside a text, which the mysql client reads as one of
// its commands even in a comment) gives no tokens at all, so a policy built on
// them refuses it.
namespace kestrova::data_cards {

enum class SqlDialect { postgres, mysql, sqlite };

enum class SqlTokenKind {
    word,    // a bare name or keyword, in ASCII lower case
    name,    // a quoted name ("x", `x` or [x]), its content in ASCII lower case
    text,    // a quoted text or a dollar-quoted body
    number,  // digits, with their fraction and exponent
    symbol,  // one character of punctuation or an operator
};

struct SqlToken {
    SqlTokenKind kind;
    std::string text;  // empty for texts: their content plays no part
    bool operator==(const SqlToken&) const = default;
};

std::optional<std::vector<SqlToken>> sql_tokens(std::string_view sql, SqlDialect dialect);

}  // namespace kestrova::data_cards
