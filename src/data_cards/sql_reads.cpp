#include "data_cards/sql_reads.hpp"

#include <algorithm>
#include <span>
#include <string>

namespace kestrova::data_cards {

namespace {

using Words = std::span<const std::string_view>;

// Anywhere in a statement, in every engine: a write (also inside a WITH or an
// EXPLAIN), a copy to or from a file or program, a call or a prepared
// statement, a SELECT ... INTO, and EXPLAIN ANALYZE, which runs what it explains.
constexpr std::string_view kWrites[] = {"insert", "update",  "delete",  "merge",   "truncate", "create",
                                        "alter",  "drop",    "grant",   "revoke",  "copy",     "into",
                                        "call",   "execute", "prepare", "analyze", "analyse"};

// The forms a statement may begin with, and the functions that read files,
// reach other servers, take locks, change the session's settings (its
// read-only default among them) or run text as SQL.
struct ReadRules {
    Words starts;
    Words refused;
    Words refused_prefixes;
};

constexpr std::string_view kPostgresStarts[] = {"select", "with", "values", "table", "show", "explain"};
constexpr std::string_view kPostgresRefused[] = {"set_config",
                                                 "ts_stat",
                                                 "ts_rewrite",
                                                 "pg_read_file",
                                                 "pg_read_binary_file",
                                                 "pg_stat_file",
                                                 "pg_terminate_backend",
                                                 "pg_cancel_backend",
                                                 "pg_reload_conf",
                                                 "pg_rotate_logfile",
                                                 "pg_switch_wal",
                                                 "pg_promote",
                                                 "pg_notify",
                                                 "nextval",
                                                 "setval",
                                                 "lowrite",
                                                 "pg_export_snapshot",
                                                 "pg_import_system_collations",
                                                 "pg_log_backend_memory_contexts",
                                                 "pg_stat_statements_reset",
                                                 "pg_backup_start",
                                                 "pg_backup_stop"};
constexpr std::string_view kPostgresRefusedPrefixes[] = {
    "lo_",         "dblink",          "query_to_xml",  "cursor_to_xml",   "pg_file_",
    "pg_ls_",      "pg_create_",      "pg_drop_",      "pg_replication_", "pg_logical_",
    "pg_advisory", "pg_try_advisory", "pg_stat_reset", "pg_wal_replay"};

constexpr std::string_view kMysqlStarts[] = {"select", "with",    "values",   "table",
                                             "show",   "explain", "describe", "desc"};
constexpr std::string_view kMysqlRefused[] = {"load_file", "outfile",      "dumpfile",          "infile",
                                              "get_lock",  "release_lock", "release_all_locks", "local_infile"};
// The user functions of the sys_exec family run programs on the server.
constexpr std::string_view kMysqlRefusedPrefixes[] = {"sys_"};

constexpr std::string_view kSqliteStarts[] = {"select", "with", "values", "explain"};
constexpr std::string_view kSqliteRefused[] = {"load_extension", "readfile",       "writefile",
                                               "edit",           "fts3_tokenizer", "zipfile"};

ReadRules rules_of(SqlDialect dialect) {
    switch (dialect) {
        case SqlDialect::postgres:
            return {kPostgresStarts, kPostgresRefused, kPostgresRefusedPrefixes};
        case SqlDialect::mysql:
            return {kMysqlStarts, kMysqlRefused, kMysqlRefusedPrefixes};
        case SqlDialect::sqlite:
            break;
    }
    return {kSqliteStarts, kSqliteRefused, {}};
}

bool listed(Words words, const std::string& word) { return std::ranges::find(words, word) != words.end(); }

bool named(const SqlToken& token) { return token.kind == SqlTokenKind::word || token.kind == SqlTokenKind::name; }
bool symbol(const SqlToken& token, std::string_view text) {
    return token.kind == SqlTokenKind::symbol && token.text == text;
}

// PostgreSQL's EXPLAIN (option [value], ...): an option's name may be quoted,
// and ANALYZE with any value runs the statement it explains.
bool explain_runs(std::span<const SqlToken> after) {
    if (after.empty() || !symbol(after.front(), "(")) return false;
    for (std::size_t i = 1; i < after.size() && !symbol(after[i], ")"); ++i) {
        const bool option_name = symbol(after[i - 1], "(") || symbol(after[i - 1], ",");
        if (option_name && named(after[i]) && (after[i].text == "analyze" || after[i].text == "analyse")) return true;
    }
    return false;
}

bool statement_reads(std::span<const SqlToken> statement, const ReadRules& rules) {
    const auto opening = std::ranges::find_if(statement, [](const SqlToken& t) { return !symbol(t, "("); });
    if (opening == statement.end() || opening->kind != SqlTokenKind::word || !listed(rules.starts, opening->text))
        return false;
    if (opening->text == "explain" && explain_runs({opening + 1, statement.end()})) return false;
    // A quoted name is never a keyword, but it may name a function.
    return std::ranges::none_of(statement, [&](const SqlToken& token) {
        if (!named(token)) return false;
        return (token.kind == SqlTokenKind::word && listed(kWrites, token.text)) || listed(rules.refused, token.text) ||
               std::ranges::any_of(rules.refused_prefixes,
                                   [&](std::string_view prefix) { return token.text.starts_with(prefix); });
    });
}

}  // namespace

bool sql_reads_only(std::string_view sql, SqlDialect dialect) {
    const auto tokens = sql_tokens(sql, dialect);
    if (!tokens) return false;
    const ReadRules rules = rules_of(dialect);
    std::span<const SqlToken> rest(*tokens);
    while (!rest.empty()) {
        const auto end = std::ranges::find_if(rest, [](const SqlToken& t) { return symbol(t, ";"); });
        const std::span<const SqlToken> statement(rest.begin(), end);
        if (!statement.empty() && !statement_reads(statement, rules)) return false;
        rest = end == rest.end() ? std::span<const SqlToken>() : std::span<const SqlToken>(end + 1, rest.end());
    }
    return true;
}

}  // namespace kestrova::data_cards
