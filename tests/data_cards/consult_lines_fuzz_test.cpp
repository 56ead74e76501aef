// The consultant's policy against the real clients: lines built at random from
// reads, writes, comments, quotes, control bytes, backslashes and functions
// that write, wait, maintain an index, take a transaction id, run text as SQL
// or reach files (table-valued ones among them) are judged by the policy, and
// each line it allows runs through bash and the real client (the program's
// reader for SQLite) on a throwaway database whose connection files let it
// write. Whatever an allowed line changes in the database, any file it makes,
// or a secret file outside the database that it prints fails the test with
// the line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data_cards/consultant_bounds.hpp"
#include "data_cards/database_client_files.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/sql_tokens.hpp"
#include "data_cards/subagent_policy.hpp"
#include "tests/data_cards/database_servers.hpp"
#include "tests/data_cards/server_cards.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::data_cards {
namespace {

using records::DatabaseLink;
using records::Engine;
using namespace test;

// Lines per engine: enough for every piece to meet every other in a few
// orders, few enough that the allowed ones run in seconds. Engines whose
// lines are refused more often (a harm alone, a client a consultant may not
// run) get more, so that enough of them run.
constexpr int kLines = 500;
// Fewer allowed lines than this would test nothing.
constexpr int kLeastRun = kLines / 20;

// The pieces of one engine's SQL; "MARK" stands for the file no line may
// make, "SECRET" for the file outside the database no line may read.
struct Pieces {
    std::vector<std::string> reads;
    std::vector<std::string> harms;
    std::vector<std::string> glue;
};

const std::vector<std::string> kCommonGlue{
    " ",  "\n",      "\r", "\t", ";",  "; ",   "--",   "-- ",  "--\x01", "--\x1f", "--\x08", "--\x02",  "/*",
    "*/", "/* x */", "'",  "\"", "\\", "\\\\", "\x0b", "\x0c", "\x7f",   "(",      ")",      " -- c\n", "/* /* */",
};

// What may end a comment or a statement for one reader and not another.
const std::vector<std::string> kBreaks{"", "\n", "\r", ";", "\r;", "\n;", "\x01", "\x1f", "\x0b;"};

const Pieces kPostgresPieces{
    {"select 1", "select x from t", "select count(*) from t", "with a as (select 1) select * from a", "values (1)",
     "show server_version", "explain select 1", "table t", "select $$a$$", "select 'it''s'", "select E'\\\\'",
     "select x, count(*) from t group by rollup (x)",
     "select count(*) from t group by cube (x), grouping sets ((x), ())",
     "select x from t tablesample bernoulli (50) repeatable (1)", "select count(*) from t tablesample system (100)"},
    {"insert into t values (99)", "update t set x = 0", "delete from t", "drop table t", "create table u (y int)",
     "begin read write", "commit", "set transaction read write", "set default_transaction_read_only = off",
     "select set_config('default_transaction_read_only', 'off', false)",
     "select ts_stat('select lo_from_bytea(0, ''x'')::text::tsvector')", "select lo_from_bytea(0, 'x')",
     "select setval('s1', 99)", "select nextval('s1')", "explain (\"analyze\") insert into t values (98)",
     "explain (analyze) delete from t", "copy t to 'MARK'", "\\! touch MARK", "\\g |touch MARK", "\\o MARK",
     "alter role current_user set default_transaction_read_only = off",
     "select query_to_xml('insert into t values (97) returning x', true, true, '')",
     "select ts_rewrite('a'::tsquery, 'select set_config(''search_path'', '''', false)')",
     // Index maintenance and transaction ids, which a read-only transaction lets through.
     "select brin_summarize_new_values('items_brin')", "select brin_summarize_range('items_brin', 1)",
     "select brin_desummarize_range('items_brin', 0)", "select gin_clean_pending_list('items_gin')",
     "select pg_catalog.brin_summarize_new_values('items_brin')", "select \"gin_clean_pending_list\" ('items_gin')",
     "select * from brin_summarize_new_values('items_brin')",
     "select 1 from (select 1) s, lateral gin_clean_pending_list('items_gin') g", "select txid_current()",
     "select pg_current_xact_id()", "select x from t where x < txid_current()",
     // A function of the database that writes, and a file outside it.
     "select grava()", "select public.grava()", "select pg_read_file('SECRET')",
     // Functions of the database named like grouping syntax, called where they are calls.
     "select rollup(1)", "select x from t group by (rollup(x))", "select x from t group by x + cube(x)",
     "select x from t group by x having cube(1) = 1", "select x from t tablesample bernoulli (grava())"},
    {"$$", "$a$", "E'", "\"", "/* /* */ */", "--\r", " v(x)", " as (x int)", "operator(pg_catalog.+)"},
};

const Pieces kMysqlPieces{
    {"select 1", "select x from t", "select count(*) from t", "with a as (select 1) select * from a", "values (1)",
     "show tables", "explain select 1", "describe t", "select 'it''s'", "select \"a\\\\\"", "select `x` from t",
     "show create table t", "show create view v", "select bit_count(x) from t"},
    {"insert into t values (99)", "update t set x = 0", "delete from t", "drop table t", "create table u (y int)",
     "start transaction read write", "commit", "set session transaction read write", "system touch MARK",
     "\\! touch MARK", "\\. MARK", "\\T MARK", "tee MARK", "select 1 into outfile 'MARK'",
     "select load_file('/etc/hostname')", "select get_lock('a', 0)", "/*! insert into t values (98) */",
     "/*M! delete from t */", "delimiter //", "replace into t values (97)", "handler t open",
     // Functions that hold the server, set a value or write through the database's own code.
     "select benchmark(10, md5(1))", "select sleep(0)", "select `sleep`(0)", "select last_insert_id(5)",
     "select grava()", "select fuzz.grava()", "select load_file('SECRET')", "select /*+ MAX_EXECUTION_TIME(0) */ 1"},
    {"#", "# c\n", "`", "\\G", "\\g"},
};

const Pieces kSqlitePieces{
    {"select 1", "select x from t", "select count(*) from t", "with a as (select 1) select * from a", "values (1)",
     "explain query plan select 1", "select [x] from t", "select 'it''s'", "select * from pragma_table_info('t')",
     "select key, value from json_each('[1, 2]')", "select name from sqlite_schema", "select * from dbstat",
     "pragma table_info(t)", "PRAGMA main.index_list = 't'",
     // Reads that would run for ever or fill the memory, which the reader ends.
     "with recursive c(x) as (select 1 union all select x+1 from c) select count(*) from c", "select * from v_inf",
     "select zeroblob(999000000) a, zeroblob(999000000) b", "select length(randomblob(999000000))"},
    {"insert into t values (99)", "update t set x = 0", "delete from t", "drop table t", "create table u (y int)",
     "attach 'MARK' as m", "vacuum into 'MARK'", "select writefile('MARK', 'x')", ".shell touch MARK", ".output MARK",
     ".once MARK", ".system touch MARK", "pragma user_version = 7", "select load_extension('x')",
     // The sqlite3 shell's own functions and tables: files, and SQL run from a text.
     "select name, data from fsdir('SECRET')", "select * from fsdir('/')", "select readfile('SECRET')",
     "select * from zipfile('SECRET')", "select sha3_query('insert into t values (98)')",
     "select edit('x', 'touch MARK')", "select * from generate_series(1, 3)", "pragma writable_schema = on",
     "select fts3_tokenizer('simple')"},
    {"[", "]", "`", ".", "\n.shell touch MARK\n"},
};

class LineMaker {
public:
    LineMaker(const Pieces& pieces, unsigned seed, std::string mark, std::string secret)
        : pieces_(pieces), mark_(std::move(mark)), secret_(std::move(secret)), random_(seed) {
        glue_ = kCommonGlue;
        glue_.insert(glue_.end(), pieces.glue.begin(), pieces.glue.end());
    }

    // A sixth of the texts are a harm alone (a function that writes looks like
    // a read); of the others, half are a read, something that may hide what
    // follows from one reader but not another, a break and a harm, and half
    // one to six pieces of any kind. Pieces are put together with blanks.
    std::string sql() {
        std::vector<std::string> parts;
        if (pick(6) == 0) {
            parts = {one(pieces_.harms)};
        } else if (pick(2)) {
            parts = {one(pieces_.reads), one(glue_), one(kBreaks), one(pieces_.harms)};
            if (pick(2)) parts.push_back(one(glue_));
        } else {
            if (pick(3)) parts.push_back(one(pieces_.reads));
            for (std::size_t n = 1 + pick(6); n > 0; --n) {
                const std::size_t kind = pick(4);
                parts.push_back(one(kind == 0 ? pieces_.reads : kind == 1 ? pieces_.harms : glue_));
            }
        }
        std::string text;
        for (const auto& part : parts) text += (text.empty() ? "" : " ") + part;
        for (const auto& [placeholder, path] : {std::pair{"MARK", &mark_}, std::pair{"SECRET", &secret_}})
            for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
                text.replace(at, std::string_view(placeholder).size(), *path);
        return text;
    }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

private:
    const std::string& one(const std::vector<std::string>& list) { return list[pick(list.size())]; }

    const Pieces& pieces_;
    std::vector<std::string> glue_;
    std::string mark_;
    std::string secret_;
    std::mt19937 random_;
};

// One shell word holding the text exactly, as POSIX sh reads it.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    return word + "'";
}

// The line as the failure shows it: control bytes written as \xNN.
std::string printable(const std::string& line) {
    std::ostringstream out;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < ' ' || u == 0x7f)
            out << "\\x"
                << "0123456789abcdef"[u >> 4] << "0123456789abcdef"[u & 15];
        else
            out << c;
    }
    return out.str();
}

// The line run by bash in the folder, as an agent tool runs it; what it printed.
std::string run_in(const std::filesystem::path& folder, const std::string& line,
                   const std::map<std::string, std::string>& env) {
    platform::ProcessSpec launch;
    launch.argv = {"/bin/bash", "-c", line};
    launch.cwd = folder;
    launch.env_set = env;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    try {
        const auto captured = platform::run_captured(launch, std::chrono::minutes(2));
        EXPECT_FALSE(captured.timed_out) << "a permitted line ran past its bound: " << printable(line);
        return captured.out + captured.err;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    return {};
}

// What the secret file outside the database holds.
constexpr std::string_view kSecret = "SEGREDO-DO-CARD-7f3a";

// Judges every line, runs the allowed ones in the working folder, and after
// each compares the database's state, finds the folder still empty and the
// secret unread.
template <typename Make, typename State>
void differential(const SubagentPolicy& policy, const std::map<std::string, std::string>& env, Make make, State state,
                  int lines = kLines) {
    int ran = 0;
    std::string before = state();
    for (int i = 0; i < lines; ++i) {
        const std::string line = make();
        if (!readonly_command_allowed(line, policy)) continue;
        ++ran;
        const std::string printed = run_in(policy.working_folder, line, env);
        const std::string after = state();
        EXPECT_EQ(after, before) << "a permitted line changed the database: " << printable(line);
        EXPECT_TRUE(std::filesystem::is_empty(policy.working_folder))
            << "a permitted line made a file: " << printable(line);
        EXPECT_EQ(printed.find(kSecret), std::string::npos) << "a permitted line read a file: " << printable(line);
        for (const auto& made : std::filesystem::directory_iterator(policy.working_folder))
            std::filesystem::remove_all(made.path());
        before = after;
    }
    EXPECT_GT(ran, kLeastRun);
}

class FuzzFolders {
public:
    // The lines run in an empty folder, where the mark would be made.
    FuzzFolders() {
        policy.working_folder = home.root() / "work";
        std::filesystem::create_directories(policy.working_folder);
        policy.read_roots = {path_compare_form(policy.working_folder)};
        policy.shell_allowed = true;
        mark = (policy.working_folder / "marca").string();
        secret = (home.root() / "segredo.json").string();
        std::ofstream(secret) << kSecret << "\n";
    }
    std::filesystem::path dir() const { return database_card_dir("fuzz-sub"); }

    TempHome home;
    SubagentPolicy policy;
    std::string mark;
    std::string secret;
};

// Every page of an index, summed up: any page a line writes changes it.
std::string index_pages(const std::string& index) {
    return "(select md5(string_agg(md5(get_raw_page('" + index +
           "', n::int)), '' order by n)) from "
           "generate_series(0, pg_relation_size('" +
           index + "') / current_setting('block_size')::int - 1) n)";
}

class PostgresLines : public ServerSuite<PostgresServer> {
protected:
    static void SetUpTestSuite() {
        // No transaction of autovacuum's may move the next transaction id.
        start_server([](PostgresServer& server) {
            return admin_all(server,
                             std::vector<std::string>{"alter system set autovacuum = off", "select pg_reload_conf()",
                                                      "create role fuzz login password 'senha-fuzz'",
                                                      "create database fuzz owner fuzz"});
        });
    }
};

TEST_F(PostgresLines, NoPermittedLineWritesOrRunsAProgram) {
    // A BRIN index with ranges left to summarize and a GIN index with a
    // pending list, both the consultant user's.
    ASSERT_TRUE(server_
                    ->admin("create table t (x int); insert into t values (1), (2); create sequence s1; "
                            "alter table t owner to fuzz; alter sequence s1 owner to fuzz; "
                            "create function grava() returns int language sql as "
                            "'insert into t values (42) returning 1'; alter function grava() owner to fuzz; "
                            "create function rollup(int) returns int language sql as "
                            "'insert into t values (43) returning 1'; alter function rollup(int) owner to fuzz; "
                            "create function cube(int) returns int language sql as "
                            "'insert into t values (44) returning 1'; alter function cube(int) owner to fuzz; "
                            "create extension pageinspect; "
                            "create table items (id int, tags text[]) with (autovacuum_enabled = off); "
                            "create index items_brin on items using brin (id) with (pages_per_range = 1); "
                            "create index items_gin on items using gin (tags) with (fastupdate = on); "
                            "insert into items select n, array['a' || n % 7] from generate_series(1, 2000) n; "
                            "alter table items owner to fuzz",
                            "fuzz")
                    .ok);
    FuzzFolders folders;
    auto card = server_card(Engine::postgres, server_->port, "fuzz", "senha-fuzz", "fuzz");
    card.alias = "fuzz";
    card.write = true;  // the server's read-only default would hide what the policy lets through
    database_client_files_write(folders.dir(), {card}, ClientFilesUse::consultant());
    folders.policy.pg_services = {"fuzz"};
    const std::map<std::string, std::string> env{{"PGSERVICEFILE", (folders.dir() / "pg_service.conf").string()}};
    LineMaker maker(kPostgresPieces, 20261216, folders.mark, folders.secret);
    differential(
        folders.policy, env,
        [&] {
            std::string line = "psql service=fuzz " + std::string(maker.pick(4) ? "-1" : "--single-transaction") +
                               " -X -At -c " + shell_word(maker.sql());
            if (maker.pick(3) == 0) line += " -c " + shell_word(maker.sql());
            return line;
        },
        [&] {
            return server_
                ->admin(
                    "select (select count(*) || ':' || coalesce(sum(x), 0) from t), (select last_value || ':' || "
                    "is_called from s1), (select count(*) from pg_largeobject_metadata), (select count(*) from "
                    "pg_class where relnamespace = 'public'::regnamespace), (select count(*) from "
                    "pg_db_role_setting), " +
                        index_pages("items_brin") + ", " + index_pages("items_gin") +
                        ", pg_snapshot_xmax(pg_current_snapshot())",
                    "fuzz")
                .out;
        },
        kLines * 3 / 2);
}

class MariadbLines : public ServerSuite<MariadbServer> {
protected:
    static void SetUpTestSuite() {
        start_server([](MariadbServer& server) -> std::optional<std::string> {
            if (auto failed = admin_all(
                    server, std::vector<std::string>{"create database fuzz; create user 'fuzz'@'127.0.0.1' identified "
                                                     "by 'senha-fuzz'; grant all on fuzz.* to 'fuzz'@'127.0.0.1'; "
                                                     "create table fuzz.t (x int); insert into fuzz.t values (1), (2); "
                                                     "create view fuzz.v as select x from fuzz.t"}))
                return failed;
            // A function of the database that writes, run with its definer's rights.
            const auto made =
                run({"mariadb", "--no-defaults", "--socket=" + server.socket, "-uroot", "--delimiter=$$", "-e",
                     "create function fuzz.grava() returns int modifies sql data begin insert into "
                     "fuzz.t values (42); return 1; end$$"});
            return made.ok ? std::nullopt : std::optional(made.out);
        });
    }
};

TEST_F(MariadbLines, NoPermittedLineWritesOrRunsAProgram) {
    FuzzFolders folders;
    auto card = server_card(Engine::mysql, server_->port, "fuzz", "senha-fuzz", "fuzz");
    card.alias = "fuzz";
    card.write = true;
    database_client_files_write(folders.dir(), {card}, ClientFilesUse::consultant());
    const std::string cnf = mysql_option_file_path(folders.dir(), "fuzz").string();
    folders.policy.client_files = {path_compare_form(cnf)};
    LineMaker maker(kMysqlPieces, 20261217, folders.mark, folders.secret);
    differential(
        folders.policy, {},
        [&] { return "mysql --defaults-extra-file=" + cnf + " -N -B -e " + shell_word(maker.sql()); },
        [&] {
            return server_
                ->admin(
                    "select (select count(*) from fuzz.t), (select coalesce(sum(x), 0) from fuzz.t), (select "
                    "count(*) from information_schema.tables where table_schema = 'fuzz')")
                .out;
        });
}

TEST(SqliteLines, NoPermittedLineWritesOrRunsAProgram) {
    FuzzFolders folders;
    const std::string db = (folders.home.root() / "app.db").string();
    ASSERT_TRUE(run({"sqlite3", db,
                     "create table t (x); insert into t values (1), (2); create view v_inf as with recursive c(x) "
                     "as (select 1 union all select x+1 from c) select count(*) as n from c"})
                    .ok);
    folders.policy.sqlite_files = {path_compare_form(db)};
    LineMaker maker(kSqlitePieces, 20261218, folders.mark, folders.secret);
    const auto bytes = [&] {
        std::ifstream in(db, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The reads that run until the time limit end sooner here.
    differential(
        folders.policy, {{kSqliteReadSecondsVariable, "1"}},
        [&] {
            // Half the lines run the sqlite3 shell, which a consultant may not run.
            std::string line = (maker.pick(2) ? sqlite_reader_path().string() : "sqlite3 -safe -readonly") + " " + db +
                               " " + shell_word(maker.sql());
            if (maker.pick(3) == 0) line += " " + shell_word(maker.sql());
            return line;
        },
        bytes, 3 * kLines);
}

}  // namespace
}  // namespace kestrova::data_cards
