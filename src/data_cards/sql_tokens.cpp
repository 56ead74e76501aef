#include "data_cards/sql_tokens.hpp"

namespace kestrova::data_cards {

namespace {

// How each engine and its client read quotes, comments and backslashes.
struct DialectRules {
    std::string_view text_quotes;
    std::string_view name_quotes;   // "[" closes with "]"
    std::string_view line_ends;     // what ends a "--" or "#" comment
    bool backslash_in_texts;        // a server mode may make "\" escape the next character
    bool dash_comment_needs_blank;  // the mysql client's "--" comments only before a blank or the end
    bool hash_comments;             // "#" comments to the end of the line
    bool nested_block_comments;
    bool executable_comments;  // "/*!" and "/*M!" hold statements the server runs, "/*+" hints that set its limits
    bool dollar_quotes;        // $tag$...$tag$ and E'...' texts, U& escapes
    bool backslash_commands;   // the client runs "\x" outside texts, in comments too
};

constexpr DialectRules kPostgres{"'", "\"", "\r\n", true, false, false, true, false, true, false};
constexpr DialectRules kMysql{"'\"", "`", "\n", true, true, true, false, true, false, true};
constexpr DialectRules kSqlite{"'", "\"`[", "\n", false, false, false, false, false, false, false};

const DialectRules& dialect_rules(SqlDialect dialect) {
    switch (dialect) {
        case SqlDialect::postgres:
            return kPostgres;
        case SqlDialect::mysql:
            return kMysql;
        case SqlDialect::sqlite:
            break;
    }
    return kSqlite;
}

constexpr auto npos = std::string_view::npos;

bool sql_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool name_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}
bool name_char(char c) { return name_start(c) || digit(c) || c == '$'; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

enum class Backslash { literal, escapes, ambiguous };

// The end (just past the closing quote) of the text opened at `at`, or npos.
// "Ambiguous" texts are read by a server whose mode decides whether "\"
// escapes: a backslash pair reads alike both ways, a backslash before the
// quote does not, so it fails.
std::size_t text_end(std::string_view sql, std::size_t at, Backslash backslash) {
    const char quote = sql[at];
    for (std::size_t i = at + 1; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\\' && backslash != Backslash::literal) {
            if (i + 1 >= sql.size()) return npos;
            if (sql[i + 1] == quote && backslash == Backslash::ambiguous) return npos;
            ++i;
        } else if (c == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote)
                ++i;
            else
                return i + 1;
        }
    }
    return npos;
}

// The end of the quoted name opened at `at`, its content lowered into `name`.
std::size_t name_end(std::string_view sql, std::size_t at, std::string& name) {
    const char close = sql[at] == '[' ? ']' : sql[at];
    for (std::size_t i = at + 1; i < sql.size(); ++i) {
        if (sql[i] != close) {
            name += sql[i];
        } else if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            name += close;
            ++i;
        } else {
            name = lower(name);
            return i + 1;
        }
    }
    return npos;
}

// The end of the block comment opened at `at`.
std::size_t comment_end(std::string_view sql, std::size_t at, bool nested) {
    int depth = 0;
    for (std::size_t i = at; i + 1 < sql.size(); ++i) {
        if (sql[i] == '/' && sql[i + 1] == '*' && (nested || depth == 0)) {
            ++depth;
            ++i;
        } else if (sql[i] == '*' && sql[i + 1] == '/') {
            if (--depth == 0) return i + 2;
            ++i;
        }
    }
    return npos;
}

// A PostgreSQL dollar quote opened at `at` ($$ or $tag$): the end of its body,
// npos when it does not close, or `at` itself when "$" opens none.
std::size_t dollar_end(std::string_view sql, std::size_t at) {
    std::size_t i = at + 1;
    if (i < sql.size() && name_start(sql[i]))
        while (i < sql.size() && name_char(sql[i]) && sql[i] != '$') ++i;
    if (i >= sql.size() || sql[i] != '$') return at;
    const std::string_view delimiter = sql.substr(at, i - at + 1);
    const std::size_t close = sql.find(delimiter, i + 1);
    return close == npos ? npos : close + delimiter.size();
}

enum class Dash { none, comment, unclear };

// Whether the "--" before `at` opens a comment. The mysql client reads one
// only before a blank or the end, its server also before any control byte:
// where they differ, the client would run what the server skips.
Dash dash_comment(std::string_view sql, std::size_t at, const DialectRules& rules) {
    if (!rules.dash_comment_needs_blank || at == sql.size() || sql_space(sql[at])) return Dash::comment;
    const auto u = static_cast<unsigned char>(sql[at]);
    return u < ' ' || u == 0x7f ? Dash::unclear : Dash::none;
}

std::size_t number_end(std::string_view sql, std::size_t i) {
    while (i < sql.size() && digit(sql[i])) ++i;
    if (i < sql.size() && sql[i] == '.')
        while (++i < sql.size() && digit(sql[i])) {
        }
    if (i + 1 < sql.size() && (sql[i] == 'e' || sql[i] == 'E') &&
        (digit(sql[i + 1]) || ((sql[i + 1] == '+' || sql[i + 1] == '-') && i + 2 < sql.size() && digit(sql[i + 2])))) {
        i += 2;
        while (i < sql.size() && digit(sql[i])) ++i;
    }
    return i;
}

}  // namespace

std::optional<std::vector<SqlToken>> sql_tokens(std::string_view sql, SqlDialect dialect) {
    const DialectRules& rules = dialect_rules(dialect);
    std::vector<SqlToken> tokens;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return k < sql.size() ? sql[k] : '\0'; };
    while (i < sql.size()) {
        const char c = sql[i];
        std::size_t end = i + 1;
        if (sql_space(c)) {
            ++i;
            continue;
        }
        const Dash dash = c == '-' && at(i + 1) == '-' ? dash_comment(sql, i + 2, rules) : Dash::none;
        if (dash == Dash::unclear) return std::nullopt;
        if (dash == Dash::comment || (c == '#' && rules.hash_comments)) {
            end = std::min(sql.find_first_of(rules.line_ends, i), sql.size());
            if (rules.backslash_commands && sql.substr(i, end - i).find('\\') != npos) return std::nullopt;
            i = std::min(end + 1, sql.size());
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            if (rules.executable_comments &&
                (at(i + 2) == '!' || at(i + 2) == '+' || (at(i + 2) == 'M' && at(i + 3) == '!')))
                return std::nullopt;
            end = comment_end(sql, i, rules.nested_block_comments);
            if (end == npos) return std::nullopt;
            if (rules.backslash_commands && sql.substr(i, end - i).find('\\') != npos) return std::nullopt;
            i = end;
            continue;
        }
        if (rules.text_quotes.find(c) != npos) {
            end = text_end(sql, i, rules.backslash_in_texts ? Backslash::ambiguous : Backslash::literal);
            if (end == npos) return std::nullopt;
            tokens.push_back({SqlTokenKind::text, ""});
        } else if (rules.name_quotes.find(c) != npos) {
            std::string name;
            end = name_end(sql, i, name);
            if (end == npos) return std::nullopt;
            tokens.push_back({SqlTokenKind::name, std::move(name)});
        } else if (rules.dollar_quotes && c == '$' && dollar_end(sql, i) != i) {
            end = dollar_end(sql, i);
            if (end == npos) return std::nullopt;
            tokens.push_back({SqlTokenKind::text, ""});
        } else if (digit(c) || (c == '.' && digit(at(i + 1)))) {
            end = number_end(sql, i);
            tokens.push_back({SqlTokenKind::number, std::string(sql.substr(i, end - i))});
        } else if (name_start(c)) {
            while (end < sql.size() && name_char(sql[end])) ++end;
            std::string word = lower(sql.substr(i, end - i));
            if (rules.dollar_quotes && word == "u" && at(end) == '&') return std::nullopt;  // Unicode escapes
            if (rules.dollar_quotes && word == "e" && at(end) == '\'') {
                i = end;
                end = text_end(sql, i, Backslash::escapes);
                if (end == npos) return std::nullopt;
                tokens.push_back({SqlTokenKind::text, ""});
            } else {
                tokens.push_back({SqlTokenKind::word, std::move(word)});
            }
        } else if (c == '\\') {
            return std::nullopt;  // a client command, or nothing the server reads
        } else {
            tokens.push_back({SqlTokenKind::symbol, std::string(1, c)});
        }
        i = end;
    }
    return tokens;
}

}  // namespace kestrova::data_cards
