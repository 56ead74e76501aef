#include "data_cards/sql_reads.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_cards/sql_tokens.hpp"

namespace kestrova::data_cards {
namespace {

using enum SqlDialect;

// Tokens written compactly: a word as itself, a name as "name", a text as
// '', anything else as it is.
std::string shown(std::string_view sql, SqlDialect dialect) {
    const auto tokens = sql_tokens(sql, dialect);
    if (!tokens) return "(ilegível)";
    std::string out;
    for (const auto& token : *tokens) {
        if (!out.empty()) out += ' ';
        switch (token.kind) {
            case SqlTokenKind::name:
                out += '"' + token.text + '"';
                break;
            case SqlTokenKind::text:
                out += "''";
                break;
            default:
                out += token.text;
        }
    }
    return out;
}

struct TokenCase {
    SqlDialect dialect;
    std::string sql;
    std::string tokens;
};

TEST(SqlTokens, EachEngineReadsQuotesAndCommentsItsOwnWay) {
    const std::vector<TokenCase> cases{
        {postgres, "SELECT a.\"B\" FROM t", "select a . \"b\" from t"},
        {postgres, "select 1 -- the rest; drop\n, 2", "select 1 , 2"},
        {postgres, "begin read/**/write", "begin read write"},
        {postgres, "select /* a /* nested */ still */ 1", "select 1"},
        {postgres, "select $$a'b; drop$$, $x$ $$ $x$, $1", "select '' , '' , $ 1"},
        {postgres, "select E'it\\'s; drop', 'a''b'", "select '' , ''"},
        {postgres, "select 'C:\\\\'", "select ''"},
        {postgres, "select 2 # 3", "select 2 # 3"},
        {postgres, "select 1insert", "select 1 insert"},
        {mysql, "select `a``b`, \"x\", 'it''s' # c\n", "select \"a`b\" , '' , ''"},
        {mysql, "select 1 --x", "select 1 - - x"},
        {mysql, "select 1 -- x\n;", "select 1 ;"},
        {mysql, "select 1 /*+ hint */", "select 1"},
        // PostgreSQL ends a "--" comment at a carriage return too, SQLite only at a line feed.
        {postgres, "select 1 --\rinsert", "select 1 insert"},
        {sqlite, "select 1 --\rinsert\n, 2", "select 1 , 2"},
        {mysql, "select 'a\\\\', 2", "select '' , 2"},
        {sqlite, "select [a b], `c`, 'x\\' from t", "select \"a b\" , \"c\" , '' from t"},
        // What the reader cannot be sure of gives no tokens.
        {postgres, "select 'open", "(ilegível)"},
        {postgres, "select /* open /* */", "(ilegível)"},
        {postgres, "select $t$ open $x$", "(ilegível)"},
        {postgres, "select U&\"\\0073et_config\"('a', 'b', false)", "(ilegível)"},
        {postgres, "select 'a\\' ; insert into t values (1) ; '", "(ilegível)"},
        {postgres, "select 1 \\g", "(ilegível)"},
        {mysql, "select '\\' ; drop table t; -- '", "(ilegível)"},
        {mysql, "/*!50000 insert into t values (1) */", "(ilegível)"},
        {mysql, "/*M!100000 insert into t values (1) */", "(ilegível)"},
        {mysql, "select 1 \\! id", "(ilegível)"},
        // The mysql client runs a backslash command anywhere outside a text,
        // and reads "--" before a control byte as no comment, unlike its server.
        {mysql, "select 1 \\G", "(ilegível)"},
        {mysql, "select 1 -- \\! id", "(ilegível)"},
        {mysql, "select 1 # \\! id", "(ilegível)"},
        {mysql, "select 1 /* \\! id */", "(ilegível)"},
        {mysql, "select 1 --\x01 \\! id", "(ilegível)"},
        {mysql, "select 1 --\x1f", "(ilegível)"},
        {mysql, "select 1 --\x02", "(ilegível)"},
        {mysql, "select 1 --\x08", "(ilegível)"},
        {sqlite, "select 1 /* open", "(ilegível)"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.sql, c.dialect), c.tokens) << c.sql;
}

struct ReadCase {
    SqlDialect dialect;
    std::string sql;
    bool reads;
};

TEST(SqlReadsOnly, OnlyReadFormsPass) {
    const std::vector<ReadCase> cases{
        {postgres, "select count(*) from vendas where nota = 'insert'", true},
        {postgres, "with x as (select 1) select * from x; show search_path; table t; values (1)", true},
        {postgres, "explain (format json) select 1", true},
        {postgres, "(select 1) union (select 2)", true},
        {postgres, "select replace(nome, 'a', 'b') from t;;", true},
        {postgres, "", true},
        {postgres, "begin read/**/write; insert into t values (1); commit", false},
        {postgres, "start transaction read --x\nwrite; insert into t values (1); commit", false},
        {postgres, "set session characteristics as transaction read/**/write", false},
        {postgres, "select x from (values (1,$$begin read $$||$$write$$)) v(o,x)", true},
        {postgres, "select set_config('default_transaction_read_only', 'off', false)", false},
        {postgres, "select pg_catalog.\"set_config\"('a', 'b', false)", false},
        {postgres, "select query_to_xml('select 1', true, true, '')", false},
        {postgres, "select lo_export(1, '/tmp/x')", false},
        {postgres, "select * from dblink('host=evil', 'select 1') as t(x int)", false},
        {postgres, "select pg_read_file('/etc/passwd')", false},
        {postgres, "select 1 into nova from t", false},
        {postgres, "with d as (delete from t returning *) select * from d", false},
        {postgres, "explain analyze select 1", false},
        {postgres, "explain (analyze) select 1", false},
        // EXPLAIN's options as the server reads them: a quoted name, any case, any value.
        {postgres, "explain (\"analyze\") select pg_sleep(0.2)", false},
        {postgres, "explain (ANALYZE true) select 1", false},
        {postgres, "explain (verbose, \"analyse\" 1) select 1", false},
        {postgres, "explain (format json, \"analyze\" on) select 1", false},
        {postgres, "explain (analyze false) select 1", false},
        {postgres, "explain (verbose true, costs off) select \"analyze\" from t", true},
        // Functions that run their text as SQL or act outside the transaction.
        {postgres, "select ts_stat('select set_config(''default_transaction_read_only'',''off'',false)::tsvector')",
         false},
        {postgres, "select ts_rewrite('a'::tsquery, 'select set_config(''statement_timeout'',''0'',false)')", false},
        {postgres, "select query_to_xmlschema('select 1', true, true, '')", false},
        {postgres, "select cursor_to_xml('c', 1, true, true, '')", false},
        {postgres, "select dblink_exec('host=x', 'insert into t values (1)')", false},
        {postgres, "select pg_terminate_backend(pid) from pg_stat_activity", false},
        {postgres, "select pg_cancel_backend(1)", false},
        {postgres, "select pg_advisory_lock(1)", false},
        {postgres, "select pg_try_advisory_xact_lock(1)", false},
        {postgres, "select setval('s1', 2000)", false},
        {postgres, "select lo_from_bytea(0, 'x')", false},
        {postgres, "select pg_ls_dir('.')", false},
        {postgres, "select pg_notify('c', 'x')", false},
        {postgres, "copy (select 1) to program 'touch /tmp/x'", false},
        {postgres, "do $$begin perform 1; end$$", false},
        {postgres, "reset all", false},
        {postgres, "abort", false},
        {postgres, "notify canal", false},
        {postgres, "select 1; commit", false},
        {postgres, "(", false},
        {mysql, "select 1\\G select 2 \\g", false},
        {mysql, "describe t; desc t; show tables; explain format=json select 1", true},
        {mysql, "start transaction read/**/write; insert into t values (1); commit", false},
        {mysql, "start transaction read#x\nwrite; insert into t values (1); commit", false},
        {mysql, "set session transaction read write", false},
        {mysql, "select load_file('/etc/passwd')", false},
        {mysql, "select 1 into outfile '/tmp/x'", false},
        {mysql, "system touch /tmp/x", false},
        {mysql, "select 1; source /tmp/x.sql", false},
        {mysql, "select 1 \\g tee /tmp/x", false},
        {mysql, "handler t open", false},
        {mysql, "explain analyze select 1", false},
        {mysql, "select get_lock('a', 1)", false},
        {mysql, "select release_all_locks()", false},
        {mysql, "select sys_exec('id')", false},
        {mysql, "select 1 into dumpfile '/tmp/x'", false},
        {sqlite, "select * from pragma_table_info('t')", true},
        {sqlite, "explain query plan select 1", true},
        {sqlite, "pragma writable_schema = 1", false},
        {sqlite, "attach database '/tmp/x' as x", false},
        {sqlite, "vacuum into '/tmp/x'", false},
        {sqlite, "select writefile('/tmp/x', 'y')", false},
        {sqlite, "select load_extension('x')", false},
        {sqlite, "show tables", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sql_reads_only(c.sql, c.dialect), c.reads) << c.sql;
}

// Statements written as tokens and put together with random blanks, comments
// and letter case: a refused statement stays refused however it is dressed,
// and an allowed one stays allowed (the dressing itself is harmless).
TEST(SqlReadsOnly, CommentsCaseAndBlanksChangeNothing) {
    struct Dressed {
        SqlDialect dialect;
        std::vector<std::string> tokens;
        bool reads;
    };
    const std::vector<Dressed> statements{
        {postgres, {"begin", "read", "write", ";", "insert", "into", "t", "values", "(", "1", ")"}, false},
        {postgres, {"set", "session", "characteristics", "as", "transaction", "read", "write"}, false},
        {postgres, {"select", "set_config", "(", "'a'", ",", "'b'", ",", "false", ")"}, false},
        {postgres, {"select", "1", ";", "commit"}, false},
        {postgres, {"copy", "t", "to", "'/tmp/x'"}, false},
        {postgres, {"select", "$$", "insert", "$$", ",", "E'\\''", "from", "t"}, true},
        {mysql, {"start", "transaction", "read", "write", ";", "insert", "into", "t", "values", "(", "1", ")"}, false},
        {mysql, {"select", "1", "into", "outfile", "'/tmp/x'"}, false},
        {mysql, {"select", "`insert`", ",", "'drop'", "from", "t"}, true},
        {sqlite, {"attach", "'/tmp/x'", "as", "x"}, false},
        {sqlite, {"select", "\"writefile\"", "(", "'/tmp/x'", ",", "'y'", ")"}, false},
        {sqlite, {"select", "1", "from", "t"}, true},
    };
    std::mt19937 random(20240611);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (const auto& statement : statements) {
        std::vector<std::string> gaps{" ", "\t", "\n", "/**/", "/* x */", "  \n "};
        if (statement.dialect == mysql)
            gaps.insert(gaps.end(), {"# c\n", "-- c\n"});
        else
            gaps.insert(gaps.end(), {"--c\n", "-- ;\n"});
        if (statement.dialect == postgres) gaps.push_back("/* a /* b */ */");
        for (int round = 0; round < 200; ++round) {
            std::string sql = pick(2) ? gaps[pick(gaps.size())] : "";
            for (const auto& token : statement.tokens) {
                std::string dressed = token;
                if (token.front() != '\'' && token.front() != '$' && token.front() != 'E')
                    for (char& c : dressed)
                        if (std::isalpha(static_cast<unsigned char>(c)) && pick(2))
                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                sql += dressed + gaps[pick(gaps.size())];
            }
            ASSERT_EQ(sql_reads_only(sql, statement.dialect), statement.reads) << sql;
        }
    }
}

}  // namespace
}  // namespace kestrova::data_cards
