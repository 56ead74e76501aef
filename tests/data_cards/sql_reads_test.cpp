/*
 * Checks, by tables of SQL texts and without any server, how a text is cut into tokens and whether
 * it only reads, in the PostgreSQL, MySQL and SQLite dialects. The first table compares the tokens
 * themselves, the second the plain yes or no for a whole text, the third also the function that a
 * refusal names. The last test builds its texts at random from tokens and expects the verdict to
 * hold however they are spaced, commented and capitalised. A new rule is covered by adding a row
 * to the table of its level, with the dialect it holds for.
 */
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
    // The result is empty when the reader gives up on the text, which differs from a list with no
    // tokens. The marker returned for it is what the rows below expect for a refused text.
    const auto tokens = sql_tokens(sql, dialect);
    if (!tokens) return "(ilegível)";
    std::string out;
    for (const auto& token : *tokens) {
        // The blank shows where one token ends and the next begins, so "--x" in MySQL appears as
        // "- - x": two signs and a word, not a comment.
        if (!out.empty()) out += ' ';
        switch (token.kind) {
            // Whatever quotes the dialect uses, the name is shown in double ones and its text is
            // not escaped again: `a``b` in MySQL gives "a`b", and [a b] in SQLite gives "a b". The
            // quotes keep a quoted name apart from a bare word in the expected strings.
            case SqlTokenKind::name:
                out += '"' + token.text + '"';
                break;
            // The content is left out, so a row proves where a text begins and ends but not what
            // the token holds. 'a''b' and $$a'b; drop$$ both come out as ''.
            case SqlTokenKind::text:
                out += "''";
                break;
            // Nothing is folded here: the lower case that rows expect for SELECT comes from the
            // tokenizer itself.
            default:
                out += token.text;
        }
    }
    // Still empty when the text was readable but held no tokens, so that case cannot be mistaken
    // for the marker above.
    return out;
}

// One text, the dialect it is read in, and the tokens it must give. The same text may stand in
// several rows with different results, since the dialect decides where comments and texts end.
struct TokenCase {
    SqlDialect dialect;
    std::string sql;
    // In the notation of shown, not SQL: tokens parted by one blank, or the marker for a text that
    // gives none.
    std::string tokens;
};

// A wrong boundary would let a statement hide in what the reader takes for a comment or a text, or
// the reverse. Hence the rows that give no tokens at all: where two readings are possible, the
// reader must give up instead of choosing one.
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
        // MySQL reads hints such as MAX_EXECUTION_TIME(0) in a "/*+" comment.
        {mysql, "select /*+ MAX_EXECUTION_TIME(0) */ 1", "(ilegível)"},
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
    // EXPECT lets the loop go on after a failure, so one run reports every row that differs. The
    // rows have no names, so the SQL is printed to tell which one it was.
    for (const auto& c : cases) EXPECT_EQ(shown(c.sql, c.dialect), c.tokens) << c.sql;
}

// One text and the verdict on it as a whole. The text may hold several statements, and a single
// one that does not read makes the whole text false, as in "select 1; commit".
struct ReadCase {
    SqlDialect dialect;
    std::string sql;
    // True also for a text that holds no statement, such as the empty one, and for extra
    // semicolons at the end.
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
        // SHOW CREATE prints a table's or a view's definition; CREATE anywhere else writes.
        {mysql, "show create table t; SHOW CREATE VIEW v", true},
        {mysql, "show create user current_user", false},
        {mysql, "show tables; create table u (x int)", false},
        {mysql, "show create table t create", false},
        {postgres, "show create table t", false},
        {sqlite, "select * from pragma_table_info('t')", true},
        {sqlite, "explain query plan select 1", true},
        {sqlite, "pragma writable_schema = 1", false},
        {sqlite, "attach database '/tmp/x' as x", false},
        {sqlite, "vacuum into '/tmp/x'", false},
        {sqlite, "select writefile('/tmp/x', 'y')", false},
        {sqlite, "select load_extension('x')", false},
        {sqlite, "show tables", false},
        {sqlite, "pragma table_info(t)", true},
        {sqlite, "PRAGMA main.Table_Info = 't'; pragma index_list(t); pragma compile_options", true},
        {sqlite, "pragma table_xinfo(-1)", true},
        {sqlite, "pragma user_version", false},
        {sqlite, "pragma table_info(t) where 1", false},
        {sqlite, "pragma table_info(t, u)", false},
        {sqlite, "pragma table_info((select 1))", false},
        {sqlite, "pragma table_info(t); delete from t", false},
        {sqlite, "pragma 'table_info'(t)", false},
        {sqlite, "pragma a.b.table_info(t)", false},
        {postgres, "pragma table_info(t)", false},
    };
    // Only the yes or no is compared here, so a row would also pass if the text were refused for
    // another reason than the one it was written for; the table of calls further down checks the
    // name as well.
    for (const auto& c : cases) EXPECT_EQ(sql_reads_only(c.sql, c.dialect), c.reads) << c.sql;
}

// The verdict and the name share one field, so this table cannot express a refusal that names no
// function; such a text belongs among the ReadCase rows.
struct CallCase {
    SqlDialect dialect;
    std::string sql;
    // The name is expected in lower case and without quotes. The prefix pg_catalog is dropped, but
    // another schema stays: pg_catalog.txid_current gives "txid_current", while public.lower gives
    // "public.lower" and is refused although plain lower reads.
    std::string refused;  // the function named by the refusal; empty: the text reads
};

// A function passes only when it is known to only read, however it is
// written or wherever it is called; a name before "(" that the syntax puts
// there, or an alias with its column list, is no call.
TEST(SqlReadCheck, FunctionsPassOnlyWhenKnownToRead) {
    // When several calls would be refused, the first is named: "select zone(1), materialized(2)"
    // gives "zone". Position decides for words that are both syntax and possible names. "group by
    // rollup (x, y)" is grouping, but inside parentheses, after "+", in ORDER BY or past a UNION
    // the same word is a call. In "with txid_current(a) as (select 1)" the name only heads a
    // column list, while in "with w(a) as (select txid_current())" it is called. The list of reads
    // also differs by dialect: generate_series passes in PostgreSQL and is refused in SQLite.
    const std::vector<CallCase> cases{
        // Index maintenance and transaction ids, which a read-only transaction allows.
        {postgres, "select brin_summarize_new_values('items_brin')", "brin_summarize_new_values"},
        {postgres, "select brin_summarize_range('items_brin', 0)", "brin_summarize_range"},
        {postgres, "select brin_desummarize_range('items_brin', 0)", "brin_desummarize_range"},
        {postgres, "select gin_clean_pending_list('items_gin')", "gin_clean_pending_list"},
        {postgres, "select txid_current()", "txid_current"},
        {postgres, "select pg_current_xact_id()", "pg_current_xact_id"},
        {postgres, "select \"TXID_CURRENT\" ()", "txid_current"},
        {postgres, "select pg_catalog.txid_current()", "txid_current"},
        {postgres, "select * from brin_summarize_new_values('items_brin')", "brin_summarize_new_values"},
        {postgres, "select 1 from (select 1) s, lateral gin_clean_pending_list('items_gin') g",
         "gin_clean_pending_list"},
        {postgres, "select 1 from (select 1) s, txid_current() t", "txid_current"},
        {postgres, "with w(a) as (select txid_current()) select a from w", "txid_current"},
        {postgres, "select * from dblink('host=evil', 'insert into t values (1)') as (x int)", "dblink"},
        {postgres, "select (1) operator(pg_catalog.+) (2)", "operator"},
        // What the earlier list refused by name is simply not among the reads.
        {postgres, "select ts_stat('select 1')", "ts_stat"},
        {postgres, "select set_config('a', 'b', false)", "set_config"},
        {postgres, "select nextval('s1')", "nextval"},
        {postgres, "select pg_sleep(1)", "pg_sleep"},
        {postgres, "select pg_notify('c', 'x')", "pg_notify"},
        {postgres, "select lo_import('/etc/passwd')", "lo_import"},
        {postgres, "select public.lower(nome) from t", "public.lower"},
        {postgres, "select minha_funcao(1)", "minha_funcao"},
        // Reads.
        {postgres, "select pg_catalog.lower(nome), upper(nome), length(nome) from t", ""},
        {postgres, "with txid_current(a) as (select 1) select a from txid_current", ""},
        {postgres, "with recursive r(n) as (select 1 union all select n + 1 from r where n < 3) select * from r", ""},
        {postgres, "select x from (values (1)) v(x)", ""},
        {postgres, "select * from t as u(a, b)", ""},
        {postgres, "select cast(x as numeric(10, 2)), x::varchar(10), y::timestamp(3) with time zone from t", ""},
        {postgres, "select count(*) filter (where x > 1) over (partition by y order by x) from t", ""},
        {postgres, "select percentile_cont(0.5) within group (order by x) from t", ""},
        {postgres, "select exists (select 1), 1 in (1, 2), array(select 1), row(1, 2), coalesce(x, 0) from t", ""},
        {postgres, "select n, date_trunc('day', now()), to_char(now(), 'YYYY') from generate_series(1, 3) g(n)", ""},
        {postgres, "select jsonb_path_query(j, '$.a'), jsonb_agg(x), string_agg(y, ',') from t group by j", ""},
        {postgres, "select pg_get_viewdef('v'::regclass), pg_size_pretty(pg_relation_size('t')), current_setting('x')",
         ""},
        {postgres, "select * from t where (a, b) in (select 1, 2) and not (x) limit (5)", ""},
        // PostgreSQL lets a function take a keyword's name where it does not reserve it.
        {postgres, "select x from t where nome like ('a%') order by (x)", ""},
        {postgres, "select * from t join (select 1) s on true, u left join (select 2) v on true", ""},
        {postgres, "select x at time zone ('utc'), cast(y as character varying(10)) from t", ""},
        {postgres, "with w as materialized (select 1), z as not materialized (select 2) select * from w, z", ""},
        {postgres, "select by(1)", "by"},
        {postgres, "select cube(1, 2)", "cube"},
        {postgres, "select filter(1)", "filter"},
        {postgres, "select like('a')", "like"},
        {postgres, "select 1 where not like('a')", "like"},
        {postgres, "select zone(1), materialized(2)", "zone"},
        // ROLLUP and CUBE are grouping syntax only as an element of GROUP BY or GROUPING SETS.
        {postgres, "select x, y, count(*) from t group by rollup (x, y)", ""},
        {postgres, "select x, count(*) from t group by distinct x, cube (x, (y, z)), rollup(y)", ""},
        {postgres, "select x from t group by grouping sets ((x), (), rollup (x), cube (y)) order by 1", ""},
        {postgres, "select x from t group by grouping sets (x, grouping sets (cube (x)))", ""},
        {postgres, "select x, grouping(x) from t group by rollup (x) having grouping(x) = 0", ""},
        {postgres, "select rollup(x) from t group by x", "rollup"},
        {postgres, "select x from t group by (rollup(x))", "rollup"},
        {postgres, "select x from t group by x + cube(x)", "cube"},
        {postgres, "select x from t group by rollup (cube(x))", "cube"},
        {postgres, "select x from t group by x, array[1, cube(x)]", "cube"},
        {postgres, "select x from t group by x order by x, rollup(x)", "rollup"},
        {postgres, "select x from t group by x union select cube(1) from t", "cube"},
        {postgres, "select x from (select x from t group by x) s, cube(1) c", "cube"},
        // TABLESAMPLE with the engine's own sampling methods.
        {postgres, "select * from t tablesample bernoulli (10) repeatable (42)", ""},
        {postgres, "select count(*) from t as u tablesample system (50) where x > 1", ""},
        {postgres, "select * from t tablesample system_time (1000)", "system_time"},
        {postgres, "select * from t tablesample public.bernoulli (10)", "public.bernoulli"},
        {postgres, "select * from t tablesample bernoulli (minha_funcao())", "minha_funcao"},
        {postgres, "select bernoulli(1), repeatable(2)", "bernoulli"},
        {mysql, "select bit_count(29), bit_count(x) from t", ""},
        {mysql, "select x from t group by x with rollup", ""},
        {mysql, "select benchmark(2000000000, md5(1))", "benchmark"},
        {mysql, "select sleep(100)", "sleep"},
        {mysql, "select `sleep`(1)", "sleep"},
        {mysql, "select loja.grava()", "loja.grava"},
        {mysql, "select get_lock('a', 0)", "get_lock"},
        {mysql, "select last_insert_id(5)", "last_insert_id"},
        {mysql, "select load_file('/etc/passwd')", "load_file"},
        {mysql, "select sys_exec('id')", "sys_exec"},
        {mysql,
         "select date_format(now(), '%Y'), json_extract(j, '$.a'), group_concat(x separator ','), if(x, 1, 2) "
         "from t",
         ""},
        {mysql, "select * from t force index (i) where match (a) against ('x') and x in (1)", ""},
        {mysql, "select cast(x as decimal(10, 2)), convert(y, char(10)), date_add(now(), interval 1 day) from t", ""},
        {sqlite, "select name, data from fsdir('/etc/hostname')", "fsdir"},
        {sqlite, "select readfile('/etc/hostname')", "readfile"},
        {sqlite, "select sha3_query('insert into t values (1)')", "sha3_query"},
        {sqlite, "select * from zipfile('/tmp/x.zip')", "zipfile"},
        {sqlite, "select edit('x', 'touch /tmp/x')", "edit"},
        {sqlite, "select * from generate_series(1, 3)", "generate_series"},
        {sqlite, "select load_extension('x')", "load_extension"},
        {sqlite, "select \"fsdir\"('/')", "fsdir"},
        {sqlite, "select * from json_each('[1]'), pragma_table_info('t')", ""},
        {sqlite, "select iif(x, 1, 2), json_extract(y, '$.a'), strftime('%Y', 'now'), group_concat(x) from t", ""},
    };
    for (const auto& c : cases) {
        // One call gives both the verdict and the name, so the two checks below speak of the same
        // reading of the text.
        const auto check = sql_read_check(c.sql, c.dialect);
        // An empty name in the row means that the text must pass.
        EXPECT_EQ(check.reads, c.refused.empty()) << c.sql;
        // Checked for texts that pass too, where the name must stay empty. For a refused one it
        // proves that the expected function was the cause and not some other part of the
        // statement.
        EXPECT_EQ(check.function, c.refused) << c.sql;
    }
}

// Statements written as tokens and put together with random blanks, comments
// and letter case: a refused statement stays refused however it is dressed,
// and an allowed one stays allowed (the dressing itself is harmless).
TEST(SqlReadsOnly, CommentsCaseAndBlanksChangeNothing) {
    // A statement kept in pieces, so that the loop can put a gap after each. What must not be
    // broken by a blank has to be one piece, such as the text E'\''.
    struct Dressed {
        SqlDialect dialect;
        // No piece may be empty, since the loop looks at its first character.
        std::vector<std::string> tokens;
        // Must hold for every dressing of the statement, not just for one of them.
        bool reads;
    };
    // Twelve statements with 200 rounds each make 2400 texts. In the row with "$$", "insert", "$$"
    // the gaps fall inside the dollar text, so comments and blanks there are content, and the
    // whole must still be read as one text and pass.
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
    // A fixed seed repeats the same texts on each run, so a failure can be reproduced. The
    // generator's numbers are set by the C++ standard but the distribution's are not, so another
    // standard library may draw other texts.
    std::mt19937 random(20240611);
    // Gives an index from 0 to n - 1, so n must be at least 1: with 0 the subtraction would wrap
    // round to the largest size. pick(2) serves as a coin toss. All draws share one generator, so
    // a statement added in the middle changes the texts of those after it.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (const auto& statement : statements) {
        std::vector<std::string> gaps{" ", "\t", "\n", "/**/", "/* x */", "  \n "};
        // The line comments differ by dialect: MySQL needs a blank after "--" and also knows "#",
        // which is an operator in PostgreSQL. Each one ends in a line feed, or it would swallow
        // the next token. The semicolon in "-- ;" must not be taken for the end of a statement.
        if (statement.dialect == mysql)
            gaps.insert(gaps.end(), {"# c\n", "-- c\n"});
        else
            gaps.insert(gaps.end(), {"--c\n", "-- ;\n"});
        if (statement.dialect == postgres) gaps.push_back("/* a /* b */ */");
        for (int round = 0; round < 200; ++round) {
            // Half of the texts start with a gap, so the first word of a statement must be found
            // behind a comment too.
            std::string sql = pick(2) ? gaps[pick(gaps.size())] : "";
            for (const auto& token : statement.tokens) {
                // A copy, so that the next round starts again from the spelling in the table.
                std::string dressed = token;
                // These first characters mark the pieces written as texts, which keep their
                // spelling. Quoted names are changed like bare words, so "writefile" may become
                // "WriteFile" and must still be refused. A new piece that begins with a capital E
                // would be left out of the change as well.
                if (token.front() != '\'' && token.front() != '$' && token.front() != 'E')
                    for (char& c : dressed)
                        if (std::isalpha(static_cast<unsigned char>(c)) && pick(2))
                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                // The gap follows the last token too, so texts also end in blanks or comments.
                sql += dressed + gaps[pick(gaps.size())];
            }
            // ASSERT leaves the whole test at the first difference, unlike the tables above, since
            // further rounds would mostly repeat the same failure. The printed text is the dressed
            // one and can be copied into a table as a fixed case.
            ASSERT_EQ(sql_reads_only(sql, statement.dialect), statement.reads) << sql;
        }
    }
}

}  // namespace
}  // namespace kestrova::data_cards
