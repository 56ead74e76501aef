/*
 * Checks the client files made from a list of database cards: their exact text, names and modes,
 * what a rewrite or a prune removes, and when writing is refused. Most tests build cards with
 * client_card, hand them to the writer together with a folder from database_card_dir, and then
 * read the disk back through read, names and mode. The fixture has to set PATH before the writer
 * runs, because the Redis settings carry the path of the redis-cli found there. The validation
 * test at the end touches no folder and only asks whether a card is usable.
 */
#include "data_cards/database_client_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "data_cards/database_folders.hpp"
#include "data_cards/database_link_check.hpp"
#include "platform/data_folders.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::data_cards {
namespace {

namespace fs = std::filesystem;
using records::DatabaseLink;
using records::Engine;

// Gives a card that is usable for its engine as it stands: an absolute path for SQLite, a number
// for Redis, a plain name for the others. The port is 5432 for every engine, so tests that compare
// the text of another engine's file set their own.
DatabaseLink client_card(Engine engine, std::string alias, bool write = false, bool production = false) {
    DatabaseLink link;
    link.engine = engine;
    link.alias = std::move(alias);
    // The blanks are deliberate: the expected files say host=db.local, so the writer has to trim
    // them.
    link.host = " db.local ";
    link.port = 5432;
    link.database = engine == Engine::sqlite ? "/srv/app.db" : engine == Engine::redis ? "1" : "app";
    link.user = "leitor";
    link.write = write;
    link.production = production;
    return link;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a text
// mismatch rather than as an exception.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mask keeps the setuid, setgid and sticky bits too, so a comparison with 0700 also fails if
// one of those is set. When stat fails the test is marked failed and the zeroed struct gives 0.
unsigned mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Lists one level, not the folders below. A missing folder gives the empty set, the same as an
// empty one, so a test that must tell them apart needs a separate check.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) found.insert(entry.path().filename().string());
    return found;
}

// redis-cli is looked up on PATH; a stand-in there makes the file's "cli" known.
class ClientFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto bin = home.root() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "redis-cli") << "#!/bin/sh\n";
        // A file made by ofstream has no execute bit, which a program on PATH needs.
        fs::permissions(bin / "redis-cli", fs::perms::owner_all);
        saved_path = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", bin.c_str(), 1);
        cli = (bin / "redis-cli").string();
    }
    // The environment belongs to the whole process, so later tests would otherwise search a folder
    // of this one. A PATH that was unset comes back as an empty string.
    void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }

    TempHome home;
    std::string saved_path;
    // The path expected as "cli" in the Redis settings files.
    std::string cli;
};

TEST_F(ClientFiles, WritesEachEngineFileWithPrivateModes) {
    auto secret = client_card(Engine::postgres, "relatorios");
    secret.password = "s3nha";
    auto mysql = client_card(Engine::mysql, "loja", false, true);
    mysql.port = 3306;
    // The raw string holds a quote and a backslash; in the option file each must gain a backslash,
    // giving "a\"b\\c" inside the quotes.
    mysql.password = R"(a"b\c)";
    auto redis = client_card(Engine::redis, "cache", true);
    redis.port = 6379;
    // A blank Redis database stands for number 0, as the expected "db":"0" shows.
    redis.database = " ";
    auto bad_redis = client_card(Engine::redis, "fila");
    // Not a whole number, so this card gets no file: the redis folder is expected to hold
    // cache.json alone.
    bad_redis.database = "2x";
    auto relative = client_card(Engine::sqlite, "local");
    relative.database = "dados/app.db";
    // For a repeated alias the first card wins. This one has another host and write access,
    // neither of which may appear under [relatorios]; repeated_mysql checks the same for loja.cnf,
    // which must keep port 3306 and its read-only line.
    auto repeated = client_card(Engine::postgres, "relatorios", true);
    repeated.host = "outro";
    auto repeated_mysql = client_card(Engine::mysql, "loja", true);
    // The alias with a dot and the one of 61 characters are unusable and must leave no section in
    // the service file.
    const std::vector<DatabaseLink> cards = {
        secret,
        client_card(Engine::postgres, "escrita", true, true),
        client_card(Engine::postgres, "prod", false, true),
        client_card(Engine::postgres, "livre", true),
        client_card(Engine::postgres, "com.ponto"),
        client_card(Engine::postgres, std::string(61, 'a')),
        repeated,
        mysql,
        repeated_mysql,
        redis,
        bad_redis,
        relative,
        client_card(Engine::sqlite, "arquivo"),
    };
    const auto dir = database_card_dir("inst_1");
    database_client_files_write(dir, cards);

    // Sections follow the order of the cards. The options line joins two independent parts: a card
    // without write access adds the read-only default, a production card adds the 60 s timeout. So
    // prod has both, escrita only the timeout, and livre, with write access outside production,
    // has no options line. The password line appears only for the card that has one.
    EXPECT_EQ(read(dir / "pg_service.conf"),
              "# Gerado pelo Kestrova a cada mudança nos cards de banco.\n"
              "\n[relatorios]\nhost=db.local\nport=5432\ndbname=app\nuser=leitor\npassword=s3nha\n"
              "options=-c default_transaction_read_only=on\n"
              "\n[escrita]\nhost=db.local\nport=5432\ndbname=app\nuser=leitor\n"
              "options=-c statement_timeout=60s\n"
              "\n[prod]\nhost=db.local\nport=5432\ndbname=app\nuser=leitor\n"
              "options=-c default_transaction_read_only=on -c statement_timeout=60s\n"
              "\n[livre]\nhost=db.local\nport=5432\ndbname=app\nuser=leitor\n");
    EXPECT_EQ(read(mysql_option_file_path(dir, "loja")),
              "# Gerado pelo Kestrova a cada mudança no card \"loja\".\n[client]\nhost=\"db.local\"\nport=3306\n"
              "connect-timeout=10\nuser=\"leitor\"\npassword=\"a\\\"b\\\\c\"\ndatabase=\"app\"\n[mysql]\n"
              "init-command=\"SET SESSION TRANSACTION READ ONLY\"\nsafe-updates\n");
    // The keys come in alphabetical order, and an empty password is still written here, unlike in
    // the two other formats. There is no limitSeconds because this is not a consultant's folder.
    EXPECT_EQ(
        read(redis_settings_path(dir, "cache")),
        R"({"alias":"cache","cli":")" + cli +
            R"(","db":"0","host":"db.local","password":"","port":6379,"production":false,"user":"leitor","write":true})");

    // The SQLite cards add nothing to the folder, since their client opens the database file
    // directly.
    EXPECT_EQ(names(dir), (std::set<std::string>{"mysql", "pg_service.conf", "redis"}));
    EXPECT_EQ(names(dir / "mysql"), std::set<std::string>{"loja.cnf"});
    EXPECT_EQ(names(dir / "redis"), std::set<std::string>{"cache.json"});
    // The underscore of "inst_1" is dropped from the folder's name.
    EXPECT_EQ(dir.filename(), "inst1");
    // These files can hold passwords, so folders and files alike must be closed to group and
    // others.
    for (const auto& folder : {dir, dir / "mysql", dir / "redis"}) EXPECT_EQ(mode(folder), 0700u) << folder;
    for (const auto& file : {dir / "pg_service.conf", dir / "mysql/loja.cnf", dir / "redis/cache.json"}) {
        EXPECT_EQ(mode(file), 0600u) << file;
    }
}

// A consultant's statements end after its limit: in the PostgreSQL and MySQL
// servers through its files, in the Redis script on its client's side.
TEST_F(ClientFiles, AConsultantsFilesCarryItsLimit) {
    auto pg = client_card(Engine::postgres, "vendas");
    auto mysql = client_card(Engine::mysql, "loja");
    mysql.port = 3306;
    auto writer = client_card(Engine::mysql, "escrita", true);
    auto redis = client_card(Engine::redis, "cache");
    redis.port = 6379;
    redis.database = "0";
    const auto dir = database_card_dir("inst-sub-d1");
    // The one limit of 7 seconds reaches each server in its own unit: statement_timeout=7s in
    // PostgreSQL, max_statement_time=7 in MariaDB and max_execution_time=7000, in milliseconds, in
    // MySQL. The version comments let one init-command serve both: MariaDB runs the first, MySQL
    // the second.
    database_client_files_write(dir, {pg, mysql, writer, redis}, ClientFilesUse::consultant(std::chrono::seconds(7)));
    EXPECT_EQ(read(dir / "pg_service.conf"),
              "# Gerado pelo Kestrova a cada mudança nos cards de banco.\n"
              "\n[vendas]\nhost=db.local\nport=5432\ndbname=app\nuser=leitor\n"
              "options=-c default_transaction_read_only=on -c statement_timeout=7s\n");
    EXPECT_EQ(read(mysql_option_file_path(dir, "loja")),
              "# Gerado pelo Kestrova a cada mudança no card \"loja\".\n[client]\nhost=\"db.local\"\nport=3306\n"
              "connect-timeout=10\nuser=\"leitor\"\ndatabase=\"app\"\n[mysql]\n"
              "init-command=\"SET SESSION TRANSACTION READ ONLY; SET /*M!100108 SESSION max_statement_time=7 */ "
              "/*!50708 SESSION max_execution_time=7000 */\"\n");
    // Write access removes the read-only statement but not the limit. Matching the end of the file
    // also shows that nothing follows the init-command.
    EXPECT_TRUE(read(mysql_option_file_path(dir, "escrita"))
                    .ends_with("[mysql]\ninit-command=\"SET /*M!100108 SESSION max_statement_time=7 */ /*!50708 "
                               "SESSION max_execution_time=7000 */\"\n"));
    EXPECT_EQ(
        read(redis_settings_path(dir, "cache")),
        R"({"alias":"cache","cli":")" + cli +
            R"(","db":"0","host":"db.local","limitSeconds":7,"password":"","port":6379,"production":false,"user":"leitor","write":false})");
}

TEST_F(ClientFiles, ARewriteDropsWhatTheCardsNoLongerName) {
    const auto dir = database_card_dir("inst");
    // Stands for the terminal's folder, which lies inside the instance's folder and must outlive
    // each rewrite of the files around it.
    fs::create_directories(dir / "pty");
    // An existing folder is tightened as well.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    database_client_files_write(dir, {client_card(Engine::mysql, "loja"), client_card(Engine::redis, "cache")});

    // A list with just a SQLite card still gets a service file, holding only its heading, while
    // the mysql and redis folders of the earlier list go away.
    database_client_files_write(dir, {client_card(Engine::sqlite, "arquivo")});
    EXPECT_EQ(mode(dir), 0700u);
    EXPECT_EQ(read(dir / "pg_service.conf"), "# Gerado pelo Kestrova a cada mudança nos cards de banco.\n");
    EXPECT_EQ(names(dir), (std::set<std::string>{"pg_service.conf", "pty"}));

    // An empty list removes the service file as well, but not the folder itself or pty.
    database_client_files_write(dir, {});
    EXPECT_EQ(names(dir), std::set<std::string>{"pty"});
}

// Both ids consist of characters that are dropped, which leaves an empty name. Joined to "pg" that
// would mean the pg folder itself, so the files would land beside the instances' folders.
TEST_F(ClientFiles, AnIdWithoutUsableCharactersGetsNoFolder) {
    task_database_files_write("_.", {client_card(Engine::postgres, "a")});
    pty_database_files_write("__", {client_card(Engine::postgres, "a")});
    EXPECT_TRUE(names(home.data() / "Kestrova" / "pg").empty());
    EXPECT_FALSE(fs::exists(home.data() / "Kestrova" / "pg" / "pg_service.conf"));
}

// Writers on several threads each leave the folder whole: the service file
// and the option files always come from the same list.
TEST_F(ClientFiles, ConcurrentWritersLeaveOneWholeList) {
    const auto dir = database_card_dir("inst");
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&dir, w] {
            // Each thread's aliases end in its own digit, so a mix of two lists is visible in the
            // file names.
            const std::vector<DatabaseLink> cards = {client_card(Engine::postgres, "pg" + std::to_string(w)),
                                                     client_card(Engine::mysql, "my" + std::to_string(w)),
                                                     client_card(Engine::redis, "rd" + std::to_string(w))};
            for (int round = 0; round < 50; ++round) database_client_files_write(dir, cards);
        });
    }
    for (auto& writer : writers) writer.join();

    const auto service = read(dir / "pg_service.conf");
    // Which thread wrote last is not known, so its digit is taken from the service file: in
    // "[pg2]" the character three past the bracket is "2", and then only my2.cnf and rd2.json may
    // exist. One character is enough while there are fewer than eleven threads.
    const auto at = service.find("[pg");
    ASSERT_NE(at, std::string::npos) << service;
    const auto w = service.substr(at + 3, 1);
    EXPECT_EQ(names(dir), (std::set<std::string>{"mysql", "pg_service.conf", "redis"}));
    EXPECT_EQ(names(dir / "mysql"), std::set<std::string>{"my" + w + ".cnf"});
    EXPECT_EQ(names(dir / "redis"), std::set<std::string>{"rd" + w + ".json"});
}

TEST_F(ClientFiles, PruneKeepsConfiguredInstancesTheirSubAgentsAndFiles) {
    const auto pg = home.data() / "Kestrova" / "pg";
    // With "a_1" configured, its folder is a1 and a1-sub-x belongs to a sub-agent of it. The
    // folder a1x merely begins with the same letters and must go, as must b.
    for (const auto* id : {"a_1", "a1-sub-x", "b", "a1x"}) {
        task_database_files_write(id, {client_card(Engine::postgres, "p")});
        pty_database_files_write(id, {client_card(Engine::postgres, "p")});
    }
    std::ofstream(pg / "notas.txt") << "x";

    // The id "__" reduces to an empty name, which must not count as a match for the other folders.
    database_dirs_prune({"a_1", "__"});
    EXPECT_EQ(names(pg), (std::set<std::string>{"a1", "a1-sub-x", "notas.txt"}));
    EXPECT_TRUE(fs::exists(pg / "a1" / "pty" / "pg_service.conf"));
}

// A link at the pg folder's name to a folder open to all (another user's
// files could lie there), holding an instance's files: the writer
// refuses it and says why, before anything there is written or removed; an
// empty list removes nothing there either, and the pruning leaves it.
TEST_F(ClientFiles, NothingIsWrittenOrRemovedThroughALinkAtThePgFolder) {
    const fs::path theirs = home.root() / "outra";
    fs::create_directories(theirs / "inst" / "mysql");
    fs::create_directories(theirs / "antiga");
    std::ofstream(theirs / "inst" / "mysql" / "loja.cnf") << "[client]\nhost=deles\n";
    std::ofstream(theirs / "inst" / "pg_service.conf") << "[loja]\nhost=deles\n";
    fs::permissions(theirs, fs::perms::all);
    fs::create_directories(home.data() / "Kestrova");
    fs::create_directory_symlink(theirs, home.data() / "Kestrova" / "pg");
    // Records each path below the folder with the text of regular files, so comparing two results
    // reveals an added, removed or changed file.
    const auto before = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(theirs))
            found.insert(entry.path().string() + " " + (entry.is_regular_file() ? read(entry.path()) : ""));
        return found;
    };
    const auto planted = before();

    const auto dir = database_card_dir("inst");
    // The list with a card would write files and the empty one would remove them; both have to be
    // refused before either happens.
    for (const auto& cards :
         {std::vector<DatabaseLink>{client_card(Engine::redis, "cache")}, std::vector<DatabaseLink>{}}) {
        try {
            database_client_files_write(dir, cards);
            ADD_FAILURE() << "written through the link";
        } catch (const platform::DataFolderError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(
                "O Kestrova não usa " + (home.data() / "Kestrova" / "pg").string() + ", um link para " +
                theirs.string() + ": ele leva a uma pasta que outros usuários podem alterar (modo 0777). "))
                << e.what();
        }
    }
    // No folder behind the link is called "outra", so a prune that followed the link would remove
    // both inst and antiga.
    database_dirs_prune({"outra"});
    EXPECT_EQ(before(), planted);
}

TEST(DatabaseLinkValidate, RefusesWhatNoClientCanUse) {
    struct Case {
        const char* name;
        void (*change)(DatabaseLink&);
        bool usable;
    };
    // The lengths 60 and 61 sit on either side of the alias limit. The explicit length 3 keeps the
    // NUL inside the user name; without it the string would end at "a" and be usable. The no-break
    // space counts as blank in a host, and a SQLite path is trimmed before it is judged absolute.
    const Case cases[] = {
        {"plain", [](DatabaseLink&) {}, true},
        {"alias of 60", [](DatabaseLink& c) { c.alias = std::string(60, 'a'); }, true},
        {"alias of 61", [](DatabaseLink& c) { c.alias = std::string(61, 'a'); }, false},
        {"empty alias", [](DatabaseLink& c) { c.alias.clear(); }, false},
        {"alias with space", [](DatabaseLink& c) { c.alias = "a b"; }, false},
        {"line feed in password", [](DatabaseLink& c) { c.password = "a\nb"; }, false},
        {"NUL in user", [](DatabaseLink& c) { c.user = std::string("a\0b", 3); }, false},
        {"blank host", [](DatabaseLink& c) { c.host = " \u00a0"; }, false},
        {"sqlite absolute", [](DatabaseLink& c) { c.engine = Engine::sqlite, c.database = " /srv/a.db "; }, true},
        {"sqlite relative", [](DatabaseLink& c) { c.engine = Engine::sqlite, c.database = "dados/a.db"; }, false},
        {"redis empty db", [](DatabaseLink& c) { c.engine = Engine::redis, c.database = " "; }, true},
        {"redis db 2x", [](DatabaseLink& c) { c.engine = Engine::redis, c.database = "2x"; }, false},
    };
    for (const auto& item : cases) {
        // A fresh card for each case keeps one change from leaking into the next. Its alias also
        // shows that digits, "_" and "-" are accepted.
        auto link = client_card(Engine::postgres, "ok_1-x");
        item.change(link);
        EXPECT_EQ(database_link_validate(link), item.usable) << item.name;
    }
}

}  // namespace
}  // namespace kestrova::data_cards
