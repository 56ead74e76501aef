/*
 * Checks how database clients are located, what text describes the cards to an agent, and which
 * services or paths each card stands for. The search tests put small programs in a temporary home
 * and move PATH between folders. The prompt tests rely on the fixture's clients on PATH, because
 * the notes quote their full paths, and compare the text literally, so a change of wording has to
 * be made here too. The last test compares the entries as JSON text.
 */
#include "data_cards/databases_prompt.hpp"

#include <gtest/gtest.h>
#include <fstream>

#include <nlohmann/json.hpp>

#include "data_cards/database_card_entries.hpp"
#include "data_cards/database_client_search.hpp"
#include "data_cards/database_folders.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::data_cards {
namespace {

namespace fs = std::filesystem;
using records::DatabaseLink;
using records::Engine;

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before it gains the execute bit that the searches look for.
void make_program(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
}

TEST(DatabaseClientSearch, PathFirstThenCandidatesThenHighestPsqlVersion) {
    TempHome home;
    const auto bin = home.root() / "bin";
    const auto other = home.root() / "outro";
    make_program(bin / "sqlite3");
    make_program(other / "sqlite3");
    // A folder with a client's name, used below to show that existing at the candidate's path is
    // not enough.
    fs::create_directories(home.root() / "pasta" / "sqlite3");
    home.set("PATH", bin.string());
    const std::string_view candidates[] = {"/nao/existe/sqlite3"};
    // The candidates are string views, which own no text, so the path needs a named string that
    // lives as long as the array.
    const std::string other_program = (other / "sqlite3").string();
    const std::string_view others[] = {other_program};
    EXPECT_EQ(find_db_client("sqlite3", others), (bin / "sqlite3").string()) << "PATH wins";
    // This folder does not exist, so PATH yields nothing and the candidates decide.
    home.set("PATH", (home.root() / "vazio").string());
    EXPECT_EQ(find_db_client("sqlite3", others), other_program);
    EXPECT_EQ(find_db_client("sqlite3", candidates), std::nullopt);
    const std::string folder = (home.root() / "pasta" / "sqlite3").string();
    const std::string_view a_folder[] = {folder};
    EXPECT_EQ(find_db_client("sqlite3", a_folder), std::nullopt) << "a folder is no client";

    // Only folder names that read as a whole version number count. "+16" is taken as 16 and beats
    // 15, and the result keeps the folder's name as it is on disk; "99999999999" is too large for
    // a 32-bit integer and is passed over. Version 17 would be the highest, but it has no psql
    // inside.
    const auto versions = home.root() / "postgresql";
    for (const char* name : {"15", "+16", "9.6", "16beta", "-1", "99999999999"})
        make_program(versions / name / "bin" / "psql");
    fs::create_directories(versions / "17" / "bin");  // no psql inside
    EXPECT_EQ(psql_of_highest_version(versions), (versions / "+16" / "bin" / "psql").string());
    // With the two valid versions gone, the rejected names and the empty 17 remain, and none of
    // them may serve as a fallback.
    fs::remove_all(versions / "+16");
    fs::remove_all(versions / "15");
    EXPECT_EQ(psql_of_highest_version(versions), std::nullopt) << "9.6, 16beta and -1 never count";
    // A missing versions folder means no client, not an error.
    EXPECT_EQ(psql_of_highest_version(home.root() / "sem-pasta"), std::nullopt);
    // No psql was on PATH until now; once there, it is the one find_psql returns.
    make_program(bin / "psql");
    home.set("PATH", bin.string());
    EXPECT_EQ(find_psql(), (bin / "psql").string());
}

// The database is left empty, which is still usable for PostgreSQL, MySQL and Redis; a SQLite card
// needs a path set by the caller. The blank after the host must vanish from the text, which says
// "db:5432".
DatabaseLink prompt_card(Engine engine, std::string alias) {
    DatabaseLink link;
    // The id has to be built before the alias is moved into the card, since the parameter's
    // content cannot be relied on afterwards.
    link.id = "id-" + alias;
    link.engine = engine;
    link.alias = std::move(alias);
    link.host = "db ";
    link.port = 5432;
    return link;
}

// One usable card of each engine.
std::vector<DatabaseLink> card_per_engine() {
    auto file = prompt_card(Engine::sqlite, "local");
    file.database = " /srv/app.db ";
    return {prompt_card(Engine::postgres, "vendas"), prompt_card(Engine::mysql, "loja"), file,
            prompt_card(Engine::redis, "cache")};
}

// Clients on PATH, so the notes name them; the folder is the terminal's.
class DatabasesPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        // No redis-cli is needed: the Redis note runs a script with node instead.
        for (const char* name : {"psql", "mysql", "sqlite3"}) make_program(home.root() / "bin" / name);
        home.set("PATH", (home.root() / "bin").string());
    }
    std::string bin(const char* name) const { return (home.root() / "bin" / name).string(); }

    TempHome home;
    // Appears in the expected text just as the start of the option and settings file paths; the
    // tests create nothing there.
    fs::path dir = "/dados/pg/a1/pty";
};

// The lines follow the order of the cards, here with Redis first, while the notes keep the order
// PostgreSQL, MySQL, SQLite, Redis. The two MySQL cards get a line each but share one note, which
// is why the notes say <apelido> instead of an alias.
TEST_F(DatabasesPrompt, LinesAndOneNotePerEngineInFixedOrder) {
    auto redis = prompt_card(Engine::redis, "cache");
    redis.write = true;
    redis.description = "  sessões  ";
    auto reports = prompt_card(Engine::postgres, "relatorios");
    reports.database = "app";
    reports.production = true;
    auto shop = prompt_card(Engine::mysql, "loja");
    shop.port = 3306;
    shop.database = "loja";
    auto shop2 = shop;
    shop2.alias = "loja2";
    auto file = prompt_card(Engine::sqlite, "local");
    file.database = " /srv/app.db ";
    // The space makes the alias unusable, so this card must leave no line in the text.
    auto bad = prompt_card(Engine::postgres, "com espaço");
    // The first line shows the defaults and the trimming: an empty Redis database reads as "banco
    // 0", and the description loses its outer blanks.
    const std::string expected =
        "BANCOS DE DADOS (ligados pelo Kestrova)\n"
        "- cache (Redis): banco 0 em db:5432 (leitura e escrita) — sessões\n"
        "- relatorios (PostgreSQL): banco app em db:5432 (somente leitura · PRODUÇÃO)\n"
        "- loja (MySQL): banco loja em db:3306 (somente leitura)\n"
        "- loja2 (MySQL): banco loja em db:3306 (somente leitura)\n"
        "- local (SQLite): arquivo /srv/app.db (somente leitura)\n"
        "Conecte só quando a tarefa pedir, pelo apelido:\n"
        "- PostgreSQL: \"" +
        bin("psql") + "\" \"service=<apelido>\" -c \"select ...\"\n- MySQL: \"" + bin("mysql") +
        "\" --defaults-extra-file=\"/dados/pg/a1/pty/mysql/<apelido>.cnf\" -e \"select ...\" (o "
        "--defaults-extra-file vem sempre primeiro; não leia nem altere esse arquivo)\n- SQLite: \"" +
        bin("sqlite3") +
        "\" -safe -readonly \"<arquivo>\" \"select ...\" (tire o -readonly só nos bancos com escrita; mantenha "
        "sempre o -safe)\n- Redis: \"node\" \"" +
        redis_script_path().string() +
        "\" \"/dados/pg/a1/pty/redis/<apelido>.json\" GET chave (um comando do Redis por chamada, sem opções do "
        "redis-cli; nos somente leitura só passam comandos de leitura, e em PRODUÇÃO use SCAN em vez de KEYS)\n"
        "As credenciais já estão configuradas: não procure nem exiba senhas. A permissão de cada banco pode mudar "
        "durante a sessão e vale sempre a desta lista ou do aviso mais recente do Kestrova, não a de tentativas "
        "anteriores. Se o banco recusar uma escrita por ser somente leitura, avise o usuário em vez de contornar "
        "(não altere default_transaction_read_only nem a transação somente leitura do MySQL, e não tire o "
        "-readonly do SQLite). Em PRODUÇÃO, prefira consultas com LIMIT e confirme com o usuário antes de qualquer "
        "alteração.";
    EXPECT_EQ(databases_prompt({redis, reports, bad, shop, shop2, file}, dir), expected);
    EXPECT_TRUE(redis_script_path().string().ends_with("/scripts/redis-db.mjs"));
}

TEST_F(DatabasesPrompt, NoUsableCardStillGivesTheWholeBlock) {
    // The empty alias makes the only card unusable. The card lines and the notes then shrink to
    // empty lines, while the headings and the closing advice stay.
    const auto text = databases_prompt({prompt_card(Engine::redis, "")}, dir);
    EXPECT_TRUE(
        text.starts_with("BANCOS DE DADOS (ligados pelo Kestrova)\n\nConecte só quando a tarefa pedir, pelo "
                         "apelido:\n\nAs credenciais já estão configuradas"))
        << text;
}

// A consultant is told how its policy lets each client run: psql in one
// read-only transaction, the program's SQLite reader instead of sqlite3,
// Redis reads only, and each statement's limit.
TEST_F(DatabasesPrompt, AConsultantsNotesAreTheLinesItsPolicyAllows) {
    const std::string text =
        databases_prompt(card_per_engine(), dir, ClientFilesUse::consultant(std::chrono::seconds(60)));
    // Holds the notes from their heading to the last one, so the search below checks them as one
    // unbroken piece and leaves the card lines before them aside. The 60 s limit must show up in
    // the PostgreSQL, MySQL and Redis notes; the SQLite note states none. It names the reader
    // program even though the fixture puts a sqlite3 on PATH.
    const std::string notes =
        "Conecte só quando a tarefa pedir, pelo apelido:\n"
        "- PostgreSQL: \"" +
        bin("psql") +
        "\" \"service=<apelido>\" -1 -c \"select ...\" (sempre com -1: todos os -c numa só transação somente "
        "leitura; cada comando para em 60 s)\n- MySQL: \"" +
        bin("mysql") +
        "\" --defaults-extra-file=\"/dados/pg/a1/pty/mysql/<apelido>.cnf\" -e \"select ...\" (o "
        "--defaults-extra-file vem sempre primeiro; não leia nem altere esse arquivo; a sessão é somente leitura e "
        "cada comando para em 60 s)\n- SQLite: \"" +
        sqlite_reader_path().string() +
        "\" \"<arquivo>\" \"select ...\" (o leitor do Kestrova abre o arquivo só para leitura e mostra os nomes das "
        "colunas e as linhas, com os valores separados por |; o sqlite3 não roda aqui; as tabelas estão em \"select "
        "name, sql from sqlite_schema\")\n- Redis: \"node\" \"" +
        redis_script_path().string() +
        "\" \"/dados/pg/a1/pty/redis/<apelido>.json\" GET chave (um comando de leitura do Redis por chamada, como "
        "GET, MGET, HGETALL, LRANGE, SMEMBERS, ZRANGE, TYPE, TTL ou SCAN (KEYS não), sem opções do redis-cli nem "
        "scripts; chaves grandes se leem em partes, com SCAN, HSCAN, SSCAN ou ZSCAN de COUNT até 1000, LRANGE de "
        "faixas curtas ou XRANGE com COUNT; cada comando traz até 10000 elementos e 1048576 bytes e nomeia até 100 "
        "chaves, campos ou fluxos; cada comando para em 60 s)\n";
    EXPECT_NE(text.find(notes), std::string::npos) << text;
    EXPECT_TRUE(sqlite_reader_path().string().ends_with("/kestrova-sqlite-read"));
}

// A PostgreSQL card is named by its service, MySQL and Redis cards by their file under the given
// folder, and a SQLite card by the trimmed path of the database itself.
TEST(DatabaseCardEntries, EachEngineNamesWhatItsClientReads) {
    auto cards = card_per_engine();
    auto no_id = prompt_card(Engine::postgres, "sem-id");
    no_id.id.clear();
    auto unusable = prompt_card(Engine::sqlite, "relativo");
    unusable.database = "dados/app.db";
    // Neither of these may produce an entry: one has no id to be listed under, the other has a
    // relative path and is unusable.
    cards.insert(cards.end(), {no_id, unusable});
    // The entries keep the order of the cards, and dump writes compact text with sorted keys, so
    // the comparison is exact.
    EXPECT_EQ(database_card_entries(cards, "/d").dump(),
              R"([{"id":"id-vendas","services":["vendas"]},{"id":"id-loja","path":["/d/mysql/loja.cnf"]},)"
              R"({"id":"id-local","path":["/srv/app.db"]},{"id":"id-cache","path":["/d/redis/cache.json"]}])");
}

}  // namespace
}  // namespace kestrova::data_cards
