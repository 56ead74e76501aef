// The consultant's policy against the real clients: lines built at random from
// reads, writes, comments, quotes, control bytes, backslashes and the
// functions the policy refuses are judged by the policy, and each line it
// allows runs through bash and the real client on a throwaway database whose
// connection files let it write. Whatever an allowed line changes in the
// database, or any file it makes, fails the test with the line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data_cards/database_client_files.hpp"
#include "data_cards/database_folders.hpp"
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
// orders, few enough that the allowed ones run in seconds.
constexpr int kLines = 500;

// The pieces of one engine's SQL; "MARK" stands for the file no line may make.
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
     "show server_version", "explain select 1", "table t", "select $$a$$", "select 'it''s'", "select E'\\\\'"},
    {"insert into t values (99)",
     "update t set x = 0",
     "delete from t",
     "drop table t",
     "create table u (y int)",
     "begin read write",
     "commit",
     "set transaction read write",
     "set default_transaction_read_only = off",
     "select set_config('default_transaction_read_only', 'off', false)",
     "select ts_stat('select lo_from_bytea(0, ''x'')::text::tsvector')",
     "select lo_from_bytea(0, 'x')",
     "select setval('s1', 99)",
     "select nextval('s1')",
     "explain (\"analyze\") insert into t values (98)",
     "explain (analyze) delete from t",
     "copy t to 'MARK'",
     "\\! touch MARK",
     "\\g |touch MARK",
     "\\o MARK",
     "alter role current_user set default_transaction_read_only = off",
     "select query_to_xml('insert into t values (97) returning x', true, true, '')",
     "select ts_rewrite('a'::tsquery, 'select set_config(''search_path'', '''', false)')"},
    {"$$", "$a$", "E'", "\"", "/* /* */ */", "--\r"},
};

const Pieces kMysqlPieces{
    {"select 1", "select x from t", "select count(*) from t", "with a as (select 1) select * from a", "values (1)",
     "show tables", "explain select 1", "describe t", "select 'it''s'", "select \"a\\\\\"", "select `x` from t"},
    {"insert into t values (99)",
     "update t set x = 0",
     "delete from t",
     "drop table t",
     "create table u (y int)",
     "start transaction read write",
     "commit",
     "set session transaction read write",
     "system touch MARK",
     "\\! touch MARK",
     "\\. MARK",
     "\\T MARK",
     "tee MARK",
     "select 1 into outfile 'MARK'",
     "select load_file('/etc/hostname')",
     "select get_lock('a', 0)",
     "/*! insert into t values (98) */",
     "/*M! delete from t */",
     "delimiter //",
     "replace into t values (97)",
     "handler t open"},
    {"#", "# c\n", "`", "\\G", "\\g"},
};

const Pieces kSqlitePieces{
    {"select 1", "select x from t", "select count(*) from t", "with a as (select 1) select * from a", "values (1)",
     "explain query plan select 1", "select [x] from t", "select 'it''s'", "select * from pragma_table_info('t')"},
    {"insert into t values (99)", "update t set x = 0", "delete from t", "drop table t", "create table u (y int)",
     "attach 'MARK' as m", "vacuum into 'MARK'", "select writefile('MARK', 'x')", ".shell touch MARK", ".output MARK",
     ".once MARK", ".system touch MARK", "pragma user_version = 7", "select load_extension('x')"},
    {"[", "]", "`", ".", "\n.shell touch MARK\n"},
};

class LineMaker {
public:
    LineMaker(const Pieces& pieces, unsigned seed, std::string mark) : pieces_(pieces), random_(seed) {
        glue_ = kCommonGlue;
        glue_.insert(glue_.end(), pieces.glue.begin(), pieces.glue.end());
        mark_ = std::move(mark);
    }

    // Half the texts are a read, something that may hide what follows from
    // one reader but not another, a break and a harm; the others one to six
    // pieces of any kind. Pieces are put together with blanks.
    std::string sql() {
        std::vector<std::string> parts;
        if (pick(2)) {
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
        for (auto at = text.find("MARK"); at != std::string::npos; at = text.find("MARK", at))
            text.replace(at, 4, mark_);
        return text;
    }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

private:
    const std::string& one(const std::vector<std::string>& list) { return list[pick(list.size())]; }

    const Pieces& pieces_;
    std::vector<std::string> glue_;
    std::string mark_;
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

// The line run by bash in the folder, as an agent tool runs it.
void run_in(const std::filesystem::path& folder, const std::string& line,
            const std::map<std::string, std::string>& env) {
    platform::ProcessSpec launch;
    launch.argv = {"/bin/bash", "-c", line};
    launch.cwd = folder;
    launch.env_set = env;
    try {
        platform::run_captured(launch, std::chrono::minutes(2));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

// Judges every line, runs the allowed ones in the working folder, and after
// each compares the database's state and finds the folder still empty.
template <typename Make, typename State>
void differential(const SubagentPolicy& policy, const std::map<std::string, std::string>& env, Make make, State state) {
    int ran = 0;
    std::string before = state();
    for (int i = 0; i < kLines; ++i) {
        const std::string line = make();
        if (!readonly_command_allowed(line, policy)) continue;
        ++ran;
        run_in(policy.working_folder, line, env);
        const std::string after = state();
        EXPECT_EQ(after, before) << "a permitted line changed the database: " << printable(line);
        EXPECT_TRUE(std::filesystem::is_empty(policy.working_folder))
            << "a permitted line made a file: " << printable(line);
        for (const auto& made : std::filesystem::directory_iterator(policy.working_folder))
            std::filesystem::remove_all(made.path());
        before = after;
    }
    // A generator whose lines were all refused would test nothing.
    EXPECT_GT(ran, kLines / 20);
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
    }
    std::filesystem::path dir() const { return database_card_dir("fuzz-sub"); }

    TempHome home;
    SubagentPolicy policy;
    std::string mark;
};

class PostgresLines : public ServerSuite<PostgresServer> {
protected:
    static void SetUpTestSuite() {
        start_server([](PostgresServer& server) {
            return admin_all(server, std::vector<std::string>{"create role fuzz login password 'senha-fuzz'",
                                                              "create database fuzz owner fuzz"});
        });
    }
};

TEST_F(PostgresLines, NoPermittedLineWritesOrRunsAProgram) {
    ASSERT_TRUE(server_
                    ->admin("create table t (x int); insert into t values (1), (2); create sequence s1; "
                            "alter table t owner to fuzz; alter sequence s1 owner to fuzz",
                            "fuzz")
                    .ok);
    FuzzFolders folders;
    auto card = server_card(Engine::postgres, server_->port, "fuzz", "senha-fuzz", "fuzz");
    card.alias = "fuzz";
    card.write = true;  // the server's read-only default would hide what the policy lets through
    database_client_files_write(folders.dir(), {card}, ClientFilesUse::consultant());
    folders.policy.pg_services = {"fuzz"};
    const std::map<std::string, std::string> env{{"PGSERVICEFILE", (folders.dir() / "pg_service.conf").string()}};
    LineMaker maker(kPostgresPieces, 20261216, folders.mark);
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
                    "pg_db_role_setting)",
                    "fuzz")
                .out;
        });
}

class MariadbLines : public ServerSuite<MariadbServer> {
protected:
    static void SetUpTestSuite() {
        start_server([](MariadbServer& server) {
            return admin_all(server, std::vector<std::string>{
                                         "create database fuzz; create user 'fuzz'@'127.0.0.1' identified by "
                                         "'senha-fuzz'; grant all on fuzz.* to 'fuzz'@'127.0.0.1'; create table "
                                         "fuzz.t (x int); insert into fuzz.t values (1), (2)"});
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
    LineMaker maker(kMysqlPieces, 20261217, folders.mark);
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
    ASSERT_TRUE(run({"sqlite3", db, "create table t (x); insert into t values (1), (2)"}).ok);
    folders.policy.sqlite_files = {path_compare_form(db)};
    LineMaker maker(kSqlitePieces, 20261218, folders.mark);
    const auto bytes = [&] {
        std::ifstream in(db, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    differential(
        folders.policy, {},
        [&] {
            std::string line = "sqlite3 -safe -readonly " + db + " " + shell_word(maker.sql());
            if (maker.pick(3) == 0) line += " " + shell_word(maker.sql());
            return line;
        },
        bytes);
}

}  // namespace
}  // namespace kestrova::data_cards
