// The SQLite reader a consultant reads its SQLite cards through: whatever SQL
// reaches it, it only reads the one file it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data_cards/database_folders.hpp"
#include "platform/process.hpp"
#include "platform/process_capture.hpp"
#include "tests/data_cards/database_servers.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::data_cards {
namespace {

namespace fs = std::filesystem;

struct Read {
    bool ok = false;
    std::string out;
    std::string err;
};

Read read_with(const std::vector<std::string>& arguments) {
    platform::ProcessSpec launch;
    launch.argv = {sqlite_reader_path().string()};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    const auto captured = platform::run_captured(launch, std::chrono::minutes(1));
    return {platform::exited_zero(captured.status), captured.out, captured.err};
}

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SqliteReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::run({"sqlite3", db.string(),
                               "create table t (x, y); insert into t values (1, 'um'), (2, null), (3, x'00ff'); "
                               "create view registro as select sqlite_log(1, 'x') as z; "
                               "create view campos as select json_extract('{\"a\": 5}', '$.a') as a"})
                        .ok);
    }

    TempHome home;
    fs::path db = home.root() / "app.db";
    fs::path mark = home.root() / "marca";
};

// Rows print as sqlite3 -header prints them in its list mode.
TEST_F(SqliteReader, PrintsTheColumnsThenTheRows) {
    const auto read = read_with({db.string(), "select x, y from t order by x",
                                 "select count(*) as n from t; "
                                 "select key from json_each('[7]')"});
    EXPECT_TRUE(read.ok) << read.err;
    EXPECT_EQ(read.out, "x|y\n1|um\n2|\n3|X'00FF'\nn\n3\nkey\n0\n");
    EXPECT_EQ(read.err, "");
    const auto schema = read_with({db.string(), "select name from pragma_table_info('t')"});
    EXPECT_EQ(schema.out, "name\nx\ny\n");
    EXPECT_EQ(read_with({db.string(), "select a from campos"}).out, "a\n5\n");
}

// What is not reading is refused before it runs, in Portuguese; the file and
// its folder stay as they were.
TEST_F(SqliteReader, RefusesAllButReading) {
    const std::string before = bytes_of(db);
    const std::string refusal = "Recusado pelo leitor de SQLite do Kestrova: ";
    const std::string tail = " não é leitura; só passam consultas que leem o arquivo.\n";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"insert into t values (9, 'x')", refusal + "escrever ou mudar o esquema" + tail},
        {"delete from t", refusal + "escrever ou mudar o esquema" + tail},
        {"create table u (z)", refusal + "escrever ou mudar o esquema" + tail},
        {"pragma writable_schema = on", refusal + "o pragma writable_schema" + tail},
        {"pragma user_version = 7", refusal + "o pragma user_version" + tail},
        {"attach '" + mark.string() + "' as m", refusal + "abrir outro arquivo (ATTACH, DETACH, VACUUM INTO)" + tail},
        {"vacuum into '" + mark.string() + "'", refusal + "o comando" + tail},
        {"begin", refusal + "controlar transações" + tail},
        {"select load_extension('x')", refusal + "a função load_extension" + tail},
        {"select fts3_tokenizer('simple')", refusal + "a função fts3_tokenizer" + tail},
        {"select * from registro", refusal + "a função sqlite_log" + tail},
        // The sqlite3 shell's own functions and tables do not exist here.
        {"select name, data from fsdir('/etc/hostname')", "Erro no SQL: no such table: fsdir\n"},
        {"select readfile('/etc/hostname')", "Erro no SQL: no such function: readfile\n"},
        {"select sha3_query('delete from t')", "Erro no SQL: no such function: sha3_query\n"},
    };
    for (const auto& [sql, error] : cases) {
        const auto read = read_with({db.string(), sql});
        EXPECT_FALSE(read.ok) << sql;
        EXPECT_EQ(read.err, error) << sql;
    }
    // The run stops at the first refusal.
    const auto stopped = read_with({db.string(), "select 1 as a; delete from t", "select 2 as b"});
    EXPECT_EQ(stopped.out, "a\n1\n");
    EXPECT_EQ(bytes_of(db), before);
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_EQ(test::run({"sqlite3", db.string(), "select count(*) from t"}).out, "3\n");
}

TEST_F(SqliteReader, SaysWhyItCannotRead) {
    const auto missing = read_with({(home.root() / "nada.db").string(), "select 1"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.err, "Não foi possível abrir o banco " + (home.root() / "nada.db").string() +
                               " para leitura: unable to open database file.\n");
    EXPECT_FALSE(fs::exists(home.root() / "nada.db"));
    const auto wrong = read_with({db.string()});
    EXPECT_EQ(wrong.err, "Uso: kestrova-sqlite-read <arquivo> <SQL> [<SQL>...]\n");
    EXPECT_EQ(read_with({db.string(), "select nada from t"}).err, "Erro no SQL: no such column: nada\n");
}

}  // namespace
}  // namespace kestrova::data_cards
