#include "data_cards/database_check.hpp"

#include <gtest/gtest.h>
#include <fstream>
#include <functional>

#include "data_cards/database_client_files.hpp"
#include "data_cards/database_client_run.hpp"
#include "data_cards/database_folders.hpp"
#include "tests/data_cards/database_servers.hpp"
#include "tests/data_cards/server_cards.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::data_cards {
namespace {

using records::DatabaseLink;
using records::Engine;
using namespace test;

// One row of a check table: edit changes a fresh copy of the base card, ok is the expected
// verdict, and message is a predicate, because some texts come from a client and end in details
// that vary.
struct CheckCase {
    const char* name;
    std::function<void(DatabaseLink&)> edit;
    bool ok;
    std::function<bool(const std::string&)> message;
};

void expect_checks(const DatabaseLink& base, const std::vector<CheckCase>& cases) {
    for (const auto& c : cases) {
        // The copy keeps an edit, such as a wrong password, from leaking into the next row.
        DatabaseLink card = base;
        c.edit(card);
        const auto result = database_check_run(card);
        EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.message;
        EXPECT_TRUE(c.message(result.message)) << c.name << ": " << result.message;
        // size() counts bytes, so 800 leaves room for 400 two-byte letters such as "é". This and
        // the line-break test hold for successful messages as well as errors.
        EXPECT_LE(result.message.size(), 800u) << c.name;
        EXPECT_EQ(result.message.find('\n'), std::string::npos) << c.name;
    }
}

// The three matchers capture their text by value, because the returned lambda outlives the
// parameter. starts also proves that nothing, such as a client's name, precedes the text; has
// allows for surrounding words; is suits messages that are known in full.
auto starts(std::string prefix) {
    return [prefix](const std::string& text) { return text.starts_with(prefix); };
}
auto has(std::string part) {
    return [part](const std::string& text) { return text.find(part) != std::string::npos; };
}
auto is(std::string whole) {
    return [whole](const std::string& text) { return text == whole; };
}

// A port nothing listens on.
std::uint16_t closed_port() { return free_port(); }

// Leaves host, port, user and password at their defaults, as a SQLite card is found by its path
// alone.
DatabaseLink sqlite_card(const std::string& path) {
    DatabaseLink card;
    card.alias = "local";
    card.engine = Engine::sqlite;
    card.database = path;
    return card;
}

// A client's run that the engine refused with the text.
void expect_refused(const Ran& ran, const std::string& text, const std::string& what) {
    EXPECT_FALSE(ran.ok) << what;
    EXPECT_NE(ran.out.find(text), std::string::npos) << what << ": " << ran.out;
}

class PostgresCards : public ServerSuite<PostgresServer> {
protected:
    // Runs once before the suite's first test, so what one test creates on the server is still
    // there for the next.
    static void SetUpTestSuite() {
        start_server([](PostgresServer& server) {
            // The role comes first because the database names it as owner. They are separate
            // statements, since PostgreSQL refuses create database inside a transaction block.
            return admin_all(server, std::vector<std::string>{"create role escritor login password 'senha-pg'",
                                                              "create database app owner escritor"});
        });
    }
    // Reads the port from the running server, so it can be called only after the suite has
    // started.
    DatabaseLink card() const { return server_card(Engine::postgres, server_->port, "escritor", "senha-pg", "app"); }

    TempHome home;
};

TEST_F(PostgresCards, CheckTable) {
    // The variable names a file that does not exist, so the first case passes only if the check
    // connects from the card's own fields.
    home.set("PGSERVICEFILE", (home.root() / "nao-existe.conf").string());
    // The wrong password and the closed port come back in the client's words, the field errors in
    // fixed Portuguese texts. A host of two blanks counts as empty, and it shares its message with
    // a line break in the user. An alias of 61 letters is refused like one with a space, so length
    // is part of the alias rule.
    expect_checks(
        card(), {
                    {"the server's version", [](DatabaseLink&) {}, true, starts("PostgreSQL 15.")},
                    {"wrong password", [](DatabaseLink& c) { c.password = "errada"; }, false,
                     has("password authentication failed for user \"escritor\"")},
                    {"closed port", [](DatabaseLink& c) { c.port = closed_port(); }, false, has("Connection refused")},
                    {"alias with a space", [](DatabaseLink& c) { c.alias = "com espaço"; }, false,
                     is("Apelido inválido: use letras, números, _ ou -.")},
                    {"61-character alias", [](DatabaseLink& c) { c.alias = std::string(61, 'a'); }, false,
                     is("Apelido inválido: use letras, números, _ ou -.")},
                    {"no host", [](DatabaseLink& c) { c.host = "  "; }, false,
                     is("Preencha o servidor e não use quebras de linha nos campos.")},
                    {"a line break", [](DatabaseLink& c) { c.user = "a\nb"; }, false,
                     is("Preencha o servidor e não use quebras de linha nos campos.")},
                });
}

// The session's default is the engine's: writes through a read-only card's
// service section are refused by the server itself.
TEST_F(PostgresCards, ReadOnlyAndProductionThroughTheServiceFile) {
    const auto dir = home.root() / "pg";
    database_client_files_write(dir, access_cards(card()));
    const std::map<std::string, std::string> env{{"PGSERVICEFILE", (dir / "pg_service.conf").string()}};
    // -X skips the user's psqlrc and -At prints bare values, so an output can be compared as
    // exactly "2\n". The connection details come from the named section of the service file.
    const auto psql = [&](const char* service, const std::string& sql) {
        return run({"/usr/bin/psql", "-X", "-At", std::string("service=") + service, "-c", sql}, env);
    };
    expect_refused(psql("leitura", "create table lida (x int)"), "read-only transaction", "create");
    // The table has to exist before the next insert through leitura; otherwise that insert would
    // fail for a missing relation and prove nothing about read-only access.
    ASSERT_TRUE(psql("escrita", "create table itens (x int)").ok);
    expect_refused(psql("leitura", "insert into itens values (1)"), "read-only transaction", "insert");
    EXPECT_TRUE(psql("escrita", "insert into itens values (2)").ok);
    // The value 1 was refused and 2 was written, so a lone "2" shows both outcomes and that the
    // read-only card can still read.
    EXPECT_EQ(psql("leitura", "select x from itens").out, "2\n");
    // The production section limits a statement to one minute. In the writable section 0 is
    // PostgreSQL's way of saying that there is no limit.
    EXPECT_EQ(psql("producao", "show statement_timeout").out, "1min\n");
    EXPECT_EQ(psql("escrita", "show statement_timeout").out, "0\n");
}

// A consultant's psql run is one transaction of the read-only default: what
// its SQL does to the session's settings cannot reach a later -c, and its
// statements have a time limit even on a card that is not production.
TEST_F(PostgresCards, AConsultantsRunIsOneReadOnlyTransaction) {
    const auto dir = home.root() / "consultor";
    auto reader = card();
    reader.alias = "leitura";
    database_client_files_write(dir, {reader}, ClientFilesUse::consultant());
    const std::map<std::string, std::string> env{{"PGSERVICEFILE", (dir / "pg_service.conf").string()}};
    // The table and the sequence are handed to escritor, the consultant's own user, so a refusal
    // below comes from the read-only transaction and not from a lack of rights.
    ASSERT_TRUE(
        server_
            ->admin("create table if not exists fila (x int); create sequence if not exists s1; alter table fila owner "
                    "to escritor; alter sequence s1 owner to escritor",
                    "app")
            .ok);
    // Counts as the administrator over a separate connection, so it sees only committed rows and
    // does not depend on the settings under test.
    const auto count = [&] { return server_->admin("select count(*) from fila", "app").out; };
    const std::string before = count();
    // The last argument, false, makes the change last for the session and not just the
    // transaction. It affects transactions that start later, which is why it does not help a
    // second -c inside the same one.
    const std::string reopen = "select set_config('default_transaction_read_only', 'off', false)";
    // The second row fails because its select is already a query, and PostgreSQL does not let a
    // transaction turn read-write after that. The sequence calls matter separately: sequence
    // changes are not undone by a rollback, so they have to be refused outright.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"-c", reopen, "-c", "insert into fila values (1)"}, "read-only transaction"},
        {{"-c", "select set_config('transaction_read_only', 'off', false)"}, "read-write"},
        {{"-c", "select setval('s1', 2000)"}, "read-only transaction"},
        {{"-c", "select nextval('s1')"}, "read-only transaction"},
    };
    for (const auto& [commands, text] : refused) {
        // -1 puts the -c commands that follow into a single transaction.
        std::vector<std::string> argv{"/usr/bin/psql", "-X", "-At", "service=leitura", "-1"};
        argv.insert(argv.end(), commands.begin(), commands.end());
        expect_refused(run(argv, env), text, commands.back());
    }
    EXPECT_EQ(count(), before);
    EXPECT_EQ(run({"/usr/bin/psql", "-X", "-At", "service=leitura", "-1", "-c", "show statement_timeout"}, env).out,
              "1min\n");
    // Without -1 the second -c would find the default changed.
    EXPECT_TRUE(
        run({"/usr/bin/psql", "-X", "-At", "service=leitura", "-c", reopen, "-c", "insert into fila values (1)"}, env)
            .ok);
    // This row does get in, which shows that the table accepts the user's inserts and that -1 is
    // what stopped the same two commands above.
    EXPECT_NE(count(), before);
}

class MariadbCards : public ServerSuite<MariadbServer> {
protected:
    static void SetUpTestSuite() {
        start_server([](MariadbServer& server) {
            return admin_all(server, std::vector<std::string>{
                                         "create database loja; create user 'escritor'@'127.0.0.1' identified by "
                                         "'senha-my'; grant all on loja.* to 'escritor'@'127.0.0.1'; create table "
                                         "loja.itens (id int primary key, nome text)"});
        });
    }
    DatabaseLink card() const { return server_card(Engine::mysql, server_->port, "escritor", "senha-my", "loja"); }

    TempHome home;
};

TEST_F(MariadbCards, CheckTable) {
    // A production card still gets its version, so its session settings do not disturb the check.
    // The errors must begin at "ERROR", with no client name before it.
    expect_checks(card(), {
                              {"the server's version, read-only production card",
                               [](DatabaseLink& c) { c.production = true; }, true, starts("MariaDB 10.11.")},
                              {"wrong password", [](DatabaseLink& c) { c.password = "errada"; }, false,
                               starts("ERROR 1045 (28000): Access denied for user 'escritor'@")},
                              {"closed port", [](DatabaseLink& c) { c.port = closed_port(); }, false,
                               starts("ERROR 2002 (HY000): Can't connect to server on '127.0.0.1'")},
                          });
    // The version has no suffix left.
    const auto version = database_check_run(card()).message;
    // MariaDB servers usually append a hyphen and a suffix to the version number, so a remaining
    // hyphen means the message was not cut.
    EXPECT_EQ(version.find('-'), std::string::npos) << version;
    // The temporary option file's folder goes with it.
    std::error_code ec;
    // Runs after the checks above, failed ones included, so a folder left by an error path is
    // found too. With ec, a temporary folder that cannot be opened yields an empty loop and no
    // exception.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec))
        if (entry.path().filename().string().starts_with("kestrova-mysql-"))
            ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(MariadbCards, ReadOnlyAndSafeUpdatesThroughTheOptionFile) {
    const auto dir = home.root() / "pg";
    database_client_files_write(dir, access_cards(card()));
    // The client accepts --defaults-extra-file only as its first option. -N drops the column names
    // and -B prints plain tab-separated rows.
    const auto mysql = [&](const char* alias, const std::string& sql) {
        return run(
            {"mariadb", "--defaults-extra-file=" + mysql_option_file_path(dir, alias).string(), "-N", "-B", "-e", sql});
    };
    // The table itens has existed since the suite's start, so the insert is refused for the
    // read-only transaction and not for a missing table.
    for (const char* sql : {"create table lida (x int)", "insert into itens values (1, 'a')"})
        expect_refused(mysql("leitura", sql), "READ ONLY transaction", sql);
    ASSERT_TRUE(mysql("escrita", "insert into itens values (2, 'b')").ok);
    EXPECT_EQ(mysql("leitura", "select nome from itens").out, "b\n");
    // Safe update mode rejects a delete that has no key condition. The next line names the primary
    // key and passes, which also leaves the table empty again.
    expect_refused(mysql("producao", "delete from itens"), "safe update mode", "delete without a key");
    EXPECT_TRUE(mysql("producao", "delete from itens where id = 2").ok);
}

// A consultant's session is read-only and each of its statements ends in the
// server past the limit, whatever the statement is: what holds the server
// (benchmark, sleep, a long join) leaves nothing of the consultant's user
// running once its client has its answer.
TEST_F(MariadbCards, AConsultantsStatementsEndInTheServer) {
    const auto dir = home.root() / "consultor";
    auto reader = card();
    reader.alias = "leitura";
    // Two seconds replace the default limit to keep the test short, and the same value is read
    // back from the session at the end.
    database_client_files_write(dir, {reader}, ClientFilesUse::consultant(std::chrono::seconds(2)));
    const auto mysql = [&](const std::string& sql) {
        return run({"mariadb", "--defaults-extra-file=" + mysql_option_file_path(dir, "leitura").string(), "-N", "-B",
                    "-e", sql});
    };
    expect_refused(mysql("insert into itens values (7, 'x')"), "READ ONLY transaction", "insert");
    // MariaDB's benchmark answers 0 when the server ends it.
    for (const char* sql : {"select benchmark(2000000000, md5(1))", "select sleep(100)",
                            "select count(*) from information_schema.columns a, information_schema.columns b, "
                            "information_schema.columns c, information_schema.columns d"}) {
        // The three statements hold the server in different ways: computing, waiting and joining.
        // Left alone, the sleep would take 100 seconds.
        const auto ran = mysql(sql);
        // Two endings are accepted: an error naming max_statement_time, or the plain 0 that
        // benchmark gives when it is cut off.
        EXPECT_TRUE(ran.out == "0\n" || ran.out.find("max_statement_time exceeded") != std::string::npos)
            << sql << ": " << ran.out;
        // An idle connection is listed as Sleep, so the count covers statements still at work. It
        // is taken once, without waiting, right after the client returns.
        EXPECT_EQ(server_
                      ->admin("select count(*) from information_schema.processlist where user = 'escritor' and "
                              "command <> 'Sleep'")
                      .out,
                  "0\n")
            << sql;
    }
    // The limit is in seconds with six decimals, the tab separates the two columns, and 1 means
    // that read-only is on.
    EXPECT_EQ(mysql("select @@session.max_statement_time, @@session.tx_read_only").out, "2.000000\t1\n");
}

class SqliteCards : public ::testing::Test {
protected:
    TempHome home;
};

TEST_F(SqliteCards, CheckTable) {
    const auto file = home.root() / "app.db";
    ASSERT_TRUE(run({"sqlite3", file.string(), "create table t (x int)"}).ok);
    // The base path has a space at either end, so the successful case shows that the check trims
    // it. A folder exists but is reported like a missing file, and a relative path is refused
    // before that question arises.
    expect_checks(sqlite_card(" " + file.string() + " "),
                  {
                      {"the client's version", [](DatabaseLink&) {}, true, starts("SQLite 3.")},
                      {"missing file", [&](DatabaseLink& c) { c.database = file.string() + "-x"; }, false,
                       is("Arquivo não encontrado: " + file.string() + "-x")},
                      {"a folder", [&](DatabaseLink& c) { c.database = home.root().string(); }, false,
                       is("Arquivo não encontrado: " + home.root().string())},
                      {"relative path", [](DatabaseLink& c) { c.database = "dados/app.db"; }, false,
                       is("Informe o caminho completo do arquivo do banco, sem quebras de linha.")},
                  });
    // What the prompt tells agents: the file opened read-only refuses writes.
    expect_refused(run({"sqlite3", "-safe", "-readonly", file.string(), "insert into t values (1)"}),
                   "readonly database", "insert");
}

// Stand-ins on PATH for what no server here answers: MySQL 8, an old
// sqlite3, a psql that records its environment, and warnings on stderr.
TEST_F(SqliteCards, StandInClients) {
    const auto bin = home.root() / "bin";
    fs::create_directories(bin);
    // The temporary stream closes at the end of its statement, so the script is complete before it
    // is made executable. Calling this again with the same name replaces the earlier script.
    const auto script = [&](const char* name, const std::string& body) {
        std::ofstream(bin / name) << "#!/bin/sh\n" << body;
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    const auto seen = home.root() / "env.txt";
    script("psql",
           "/usr/bin/env > '" + seen.string() + "'\necho 'PostgreSQL 16.2 on x86_64-pc-linux-gnu, compiled by gcc'\n");
    script("mysql", "echo 8.0.36\n");
    script("sqlite3", "echo 'Error: unknown option: -safe' >&2\necho 'Use -help for a list of options.' >&2\nexit 1\n");
    // Replaces PATH instead of extending it, so an installed client cannot answer in place of a
    // script.
    home.set("PATH", bin.string());
    // Set so that the child's recorded environment can show that the check removes it.
    home.set("PGSERVICEFILE", "/etc/outro.conf");
    const auto file = home.root() / "app.db";
    std::ofstream(file) << "";

    DatabaseLink pg = server_card(Engine::postgres, 5432, "u", "segredo", "app");
    // The message keeps the text before " on x86_64". This call also writes env.txt, so it has to
    // come before the file is read.
    EXPECT_EQ(database_check_run(pg).message, "PostgreSQL 16.2");
    std::ifstream in(seen);
    const std::string env((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(env.find("PGSERVICEFILE"), std::string::npos);
    // The password reaches psql through its environment, and the connection attempt is limited to
    // 8 seconds.
    EXPECT_NE(env.find("PGPASSWORD=segredo\n"), std::string::npos);
    EXPECT_NE(env.find("PGCONNECT_TIMEOUT=8\n"), std::string::npos);

    const auto mysql = server_card(Engine::mysql, 3306, "u", "p", "loja");
    EXPECT_EQ(database_check_run(mysql).message, "MySQL 8.0.36");
    // The client's complaint about -safe becomes advice to upgrade instead of being passed on.
    EXPECT_EQ(database_check_run(sqlite_card(file.string())).message,
              "Este sqlite3 é antigo e não tem o modo -safe. Atualize para a versão 3.37 ou mais nova.");

    // The new script prints a warning line first and repeats the "mysql: " prefix; the expected
    // message has neither.
    script("mysql",
           "echo 'mysql: [Warning] Using a password on the command line interface can be insecure.' >&2\n"
           "echo 'mysql: mysql: ERROR 2005 (HY000): Unknown server host' >&2\nexit 1\n");
    EXPECT_EQ(database_check_run(mysql).message, "ERROR 2005 (HY000): Unknown server host");
}

TEST(ClientErrorText, OneLineWithoutWarningsOrPrefixes) {
    // Traced by line: both prefixes come off the first, leaving "a"; the empty line and the
    // warning are dropped; " b " is trimmed, and the rest is joined with a space into "a b".
    EXPECT_EQ(client_error_text("psql: error: psql: error: a\r\n\n  [Warning] x\n b \n", {"psql: error: "}), "a b");
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, three bytes long.
    EXPECT_EQ(client_error_text("a\xff", {}), "a\xef\xbf\xbd");
    std::string long_text;
    for (int i = 0; i < 500; ++i) long_text += "é";
    // The input is 500 letters of two bytes, 1000 bytes in all. The cut after 400 letters leaves
    // 800 bytes; counting bytes would have left 200 letters.
    EXPECT_EQ(client_error_text(long_text, {}), long_text.substr(0, 800)) << "400 characters, not bytes";
}

}  // namespace
}  // namespace kestrova::data_cards
