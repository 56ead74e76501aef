#include "data_cards/sql_reads.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "data_cards/sql_functions.hpp"

namespace kestrova::data_cards {

namespace {

using Words = std::span<const std::string_view>;
using Tokens = std::span<const SqlToken>;

// Anywhere in a statement, in every engine: a write (also inside a WITH or an
// EXPLAIN), a copy to or from a file or program, a call or a prepared
// statement, a SELECT ... INTO, and EXPLAIN ANALYZE, which runs what it explains.
constexpr std::string_view kWrites[] = {"insert", "update",  "delete",  "merge",   "truncate", "create",
                                        "alter",  "drop",    "grant",   "revoke",  "copy",     "into",
                                        "call",   "execute", "prepare", "analyze", "analyse"};

// The forms a statement may begin with; the keywords the engine's syntax may
// put right before a "(" wherever they stand (unquoted, they name no
// function); and those it puts there only right after a given word, or after
// an operand (kAfterOperand), since PostgreSQL lets a function take the name
// of a keyword it does not reserve (by, like, join, zone...).
struct ContextKeyword {
    std::string_view word;
    std::string_view after;
};
constexpr std::string_view kAfterOperand = "";

struct ReadRules {
    Words starts;
    Words paren_keywords;
    std::span<const ContextKeyword> context_keywords;
};

constexpr std::string_view kPostgresStarts[] = {"select", "with", "values", "table", "show", "explain"};
// Reserved, or allowed as a column's name but never as a function's.
constexpr std::string_view kPostgresParens[] = {
    "select",    "from",   "where",   "having", "on",     "using",    "in",     "exists", "values",
    "as",        "and",    "or",      "not",    "when",   "then",     "else",   "case",   "union",
    "intersect", "except", "all",     "any",    "some",   "distinct", "group",  "array",  "row",
    "with",      "for",    "lateral", "limit",  "offset", "only",     "between"};
constexpr ContextKeyword kPostgresContextParens[] = {
    {"by", "order"},          {"by", "group"},          {"by", "partition"},         {"sets", "grouping"},
    {"varying", "character"}, {"varying", "char"},      {"varying", "bit"},          {"zone", "time"},
    {"like", kAfterOperand},  {"ilike", kAfterOperand}, {"overlaps", kAfterOperand}, {"join", kAfterOperand}};

constexpr std::string_view kMysqlStarts[] = {"select", "with",    "values",   "table",
                                             "show",   "explain", "describe", "desc"};
constexpr std::string_view kMysqlParens[] = {
    "select", "from",      "join",    "where", "having",   "on",          "using", "in",      "exists",
    "values", "as",        "and",     "or",    "not",      "xor",         "is",    "like",    "regexp",
    "rlike",  "between",   "when",    "then",  "else",     "case",        "by",    "union",   "intersect",
    "except", "all",       "any",     "some",  "distinct", "distinctrow", "with",  "lateral", "index",
    "key",    "partition", "columns", "match", "against",  "of",          "row",   "div",     "mod"};

constexpr std::string_view kSqliteStarts[] = {"select", "with", "values", "explain"};
constexpr std::string_view kSqliteParens[] = {
    "select", "from", "join", "where", "having",    "on",     "using",  "in",       "exists",  "values", "as",
    "and",    "or",   "not",  "is",    "like",      "glob",   "regexp", "escape",   "between", "when",   "then",
    "else",   "case", "by",   "union", "intersect", "except", "all",    "distinct", "with",    "limit",  "offset"};

ReadRules rules_of(SqlDialect dialect) {
    switch (dialect) {
        case SqlDialect::postgres:
            return {kPostgresStarts, kPostgresParens, kPostgresContextParens};
        case SqlDialect::mysql:
            return {kMysqlStarts, kMysqlParens, {}};
        case SqlDialect::sqlite:
            break;
    }
    return {kSqliteStarts, kSqliteParens, {}};
}

bool listed(Words words, std::string_view word) { return std::ranges::find(words, word) != words.end(); }

bool named(const SqlToken& token) { return token.kind == SqlTokenKind::word || token.kind == SqlTokenKind::name; }
bool symbol(const SqlToken& token, std::string_view text) {
    return token.kind == SqlTokenKind::symbol && token.text == text;
}
bool keyword(const SqlToken& token, std::string_view text) {
    return token.kind == SqlTokenKind::word && token.text == text;
}

// The index of the ")" that closes the "(" at `open`, or the end.
std::size_t closing(Tokens tokens, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (symbol(tokens[i], "(")) ++depth;
        if (symbol(tokens[i], ")") && --depth == 0) return i;
    }
    return tokens.size();
}

// The names a WITH query's definition puts before "(": the query's name with
// its column list, "w(a, b) AS (...)", and MATERIALIZED in "AS [NOT]
// MATERIALIZED (...)". Their positions, which are no calls.
std::set<std::size_t> with_query_names(Tokens tokens) {
    std::set<std::size_t> names;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!keyword(tokens[i], "with")) continue;
        std::size_t at = i + 1;
        if (at < tokens.size() && keyword(tokens[at], "recursive")) ++at;
        while (at + 1 < tokens.size() && named(tokens[at])) {
            const std::size_t name = at++;
            if (symbol(tokens[at], "(")) {
                at = closing(tokens, at) + 1;
                if (at < tokens.size() && keyword(tokens[at], "as")) names.insert(name);
            }
            if (at >= tokens.size() || !keyword(tokens[at], "as")) break;
            ++at;
            if (at < tokens.size() && keyword(tokens[at], "not")) ++at;
            if (at < tokens.size() && keyword(tokens[at], "materialized")) names.insert(at++);
            if (at >= tokens.size() || !symbol(tokens[at], "(")) break;
            at = closing(tokens, at) + 1;
            if (at >= tokens.size() || !symbol(tokens[at], ",")) break;
            ++at;
        }
    }
    return names;
}

// Words that end a GROUP BY list standing at its own depth.
constexpr std::string_view kGroupByEnds[] = {"having", "window", "order", "limit",  "offset",
                                             "fetch",  "for",    "union", "except", "intersect"};

// PostgreSQL's names before "(" that its syntax reads by their place:
// ROLLUP (...) and CUBE (...) as an element of a GROUP BY list or of
// GROUPING SETS (...) (anywhere else, even in parentheses, they call
// functions so named), and TABLESAMPLE BERNOULLI|SYSTEM (...) [REPEATABLE
// (...)], the two sampling methods the engine has of its own.
std::set<std::size_t> postgres_placed_syntax(Tokens tokens) {
    std::set<std::size_t> places;
    struct GroupList {
        int depth;
        bool group_by;  // else GROUPING SETS (...)
    };
    std::vector<GroupList> lists;
    int depth = 0;
    bool element_start = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& token = tokens[i];
        const bool at_element = std::exchange(element_start, false);
        const bool in_list = !lists.empty() && lists.back().depth == depth;
        if (symbol(token, "(") || symbol(token, "[")) {
            ++depth;
            if (i >= 2 && keyword(tokens[i - 1], "sets") && keyword(tokens[i - 2], "grouping")) {
                lists.push_back({depth, false});
                element_start = true;
            }
        } else if (symbol(token, ")") || symbol(token, "]")) {
            --depth;
            while (!lists.empty() && lists.back().depth > depth) lists.pop_back();
        } else if (keyword(token, "by") && i > 0 && keyword(tokens[i - 1], "group")) {
            lists.push_back({depth, true});
            element_start = true;
        } else if (in_list && symbol(token, ",")) {
            element_start = true;
        } else if (in_list && at_element && lists.back().group_by && keyword(tokens[i - 1], "by") &&
                   (keyword(token, "distinct") || keyword(token, "all"))) {
            element_start = true;
        } else if (in_list && lists.back().group_by && token.kind == SqlTokenKind::word &&
                   listed(kGroupByEnds, token.text)) {
            lists.pop_back();
        } else if (at_element && (keyword(token, "rollup") || keyword(token, "cube")) && i + 1 < tokens.size() &&
                   symbol(tokens[i + 1], "(")) {
            places.insert(i);
        }
        const bool sampled =
            i > 0 && keyword(tokens[i - 1], "tablesample") && (keyword(token, "bernoulli") || keyword(token, "system"));
        if (sampled && i + 1 < tokens.size() && symbol(tokens[i + 1], "(")) {
            places.insert(i);
            const std::size_t repeatable = closing(tokens, i + 1) + 1;
            if (repeatable + 1 < tokens.size() && keyword(tokens[repeatable], "repeatable") &&
                symbol(tokens[repeatable + 1], "("))
                places.insert(repeatable);
        }
    }
    return places;
}

// The keyword at `i`, followed by "(", is the engine's syntax there.
bool syntax_keyword(Tokens statement, std::size_t i, const ReadRules& rules) {
    const SqlToken& token = statement[i];
    if (token.kind != SqlTokenKind::word) return false;
    if (listed(rules.paren_keywords, token.text)) return true;
    if (i == 0) return token.text == "explain";  // EXPLAIN (options) opens its statement
    const SqlToken& before = statement[i - 1];
    return std::ranges::any_of(rules.context_keywords, [&](const ContextKeyword& context) {
        if (context.word != token.text) return false;
        if (context.after != kAfterOperand) return keyword(before, context.after);
        // An operand ends with a name, a value or ")"; a keyword there is an operator's.
        return before.kind == SqlTokenKind::name || before.kind == SqlTokenKind::text ||
               before.kind == SqlTokenKind::number || symbol(before, ")") ||
               (before.kind == SqlTokenKind::word && !listed(rules.paren_keywords, before.text));
    });
}

// The first call of the statement that is not known to only read.
std::optional<std::string> refused_call(Tokens statement, const ReadRules& rules, SqlDialect dialect) {
    const auto with_names = with_query_names(statement);
    const auto placed = dialect == SqlDialect::postgres ? postgres_placed_syntax(statement) : std::set<std::size_t>();
    for (std::size_t i = 0; i + 1 < statement.size(); ++i) {
        const SqlToken& token = statement[i];
        if (!named(token) || !symbol(statement[i + 1], "(")) continue;
        if (syntax_keyword(statement, i, rules) || with_names.contains(i) || placed.contains(i)) continue;
        // An alias with its column list, "AS x(a, b)", "(...) x(a, b)", and
        // what follows a call, "count(*) FILTER (...) OVER (...)". An
        // operator named by OPERATOR(schema.op) is a call of its own.
        const bool alias_place = i > 0 && (symbol(statement[i - 1], ")") || keyword(statement[i - 1], "as"));
        if (alias_place && !keyword(token, "operator")) continue;
        if (i > 0 && symbol(statement[i - 1], ".")) {
            const bool catalog = dialect == SqlDialect::postgres && i >= 2 && named(statement[i - 2]) &&
                                 statement[i - 2].text == "pg_catalog" && !(i >= 3 && symbol(statement[i - 3], "."));
            if (!catalog)
                return (i >= 2 && named(statement[i - 2]) ? statement[i - 2].text + "." : std::string()) + token.text;
        }
        if (!sql_function_reads(token.text, dialect)) return token.text;
    }
    return std::nullopt;
}

// PostgreSQL's EXPLAIN (option [value], ...): an option's name may be quoted,
// and ANALYZE with any value runs the statement it explains.
bool explain_runs(Tokens after) {
    if (after.empty() || !symbol(after.front(), "(")) return false;
    for (std::size_t i = 1; i < after.size() && !symbol(after[i], ")"); ++i) {
        const bool option_name = symbol(after[i - 1], "(") || symbol(after[i - 1], ",");
        if (option_name && named(after[i]) && (after[i].text == "analyze" || after[i].text == "analyse")) return true;
    }
    return false;
}

// SQLite's PRAGMA [schema.]name [= value | (value)] reads when the pragma
// only describes the schema or the library, as the reader's authorizer
// judges it; a name given as a text is not seen, so it refuses.
bool sqlite_pragma_reads(Tokens statement) {
    Tokens rest = statement.subspan(1);
    if (rest.size() >= 2 && named(rest[0]) && symbol(rest[1], ".")) rest = rest.subspan(2);
    if (rest.empty() || !named(rest[0]) || !sqlite_pragma_describes(rest[0].text)) return false;
    rest = rest.subspan(1);
    if (rest.empty()) return true;
    const bool in_parens = symbol(rest[0], "(");
    if (!in_parens && !symbol(rest[0], "=")) return false;
    rest = rest.subspan(1);
    if (!rest.empty() && (symbol(rest[0], "-") || symbol(rest[0], "+"))) rest = rest.subspan(1);
    if (rest.empty() || rest[0].kind == SqlTokenKind::symbol) return false;
    rest = rest.subspan(1);
    return in_parens ? rest.size() == 1 && symbol(rest[0], ")") : rest.empty();
}

SqlReadCheck statement_check(Tokens statement, const ReadRules& rules, SqlDialect dialect) {
    if (dialect == SqlDialect::sqlite && keyword(statement.front(), "pragma"))
        return {sqlite_pragma_reads(statement), {}};
    const auto opening = std::ranges::find_if(statement, [](const SqlToken& t) { return !symbol(t, "("); });
    if (opening == statement.end() || opening->kind != SqlTokenKind::word || !listed(rules.starts, opening->text))
        return {};
    if (opening->text == "explain" && explain_runs({opening + 1, statement.end()})) return {};
    // MySQL's SHOW CREATE TABLE and SHOW CREATE VIEW print a definition.
    const bool shows_definition = dialect == SqlDialect::mysql && opening->text == "show" &&
                                  statement.end() - opening > 2 && keyword(opening[1], "create") &&
                                  (keyword(opening[2], "table") || keyword(opening[2], "view"));
    const SqlToken* shown_create = shows_definition ? &opening[1] : nullptr;
    // A quoted name is never a keyword.
    if (std::ranges::any_of(statement, [&](const SqlToken& token) {
            return token.kind == SqlTokenKind::word && listed(kWrites, token.text) && &token != shown_create;
        }))
        return {};
    if (auto function = refused_call(statement, rules, dialect)) return {false, std::move(*function)};
    return {true, {}};
}

}  // namespace

SqlReadCheck sql_read_check(std::string_view sql, SqlDialect dialect) {
    const auto tokens = sql_tokens(sql, dialect);
    if (!tokens) return {};
    const ReadRules rules = rules_of(dialect);
    Tokens rest(*tokens);
    while (!rest.empty()) {
        const auto end = std::ranges::find_if(rest, [](const SqlToken& t) { return symbol(t, ";"); });
        const Tokens statement(rest.begin(), end);
        if (!statement.empty())
            if (auto check = statement_check(statement, rules, dialect); !check.reads) return check;
        rest = end == rest.end() ? Tokens() : Tokens(end + 1, rest.end());
    }
    return {true, {}};
}

bool sql_reads_only(std::string_view sql, SqlDialect dialect) { return sql_read_check(sql, dialect).reads; }

}  // namespace kestrova::data_cards
