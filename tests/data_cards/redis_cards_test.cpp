#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "data_cards/database_check.hpp"
#include "data_cards/database_client_files.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/redis_browse.hpp"
#include "tests/data_cards/database_servers.hpp"
#include "tests/data_cards/server_cards.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::data_cards {
namespace {

using records::DatabaseLink;
using records::Engine;
using namespace test;

class RedisCards : public ServerSuite<RedisServer> {
protected:
    static void SetUpTestSuite() {
        start_server([](RedisServer& server) {
            return admin_all(server,
                             std::vector<std::vector<std::string>>{
                                 {"ACL", "SETUSER", "leitor", "on", ">senha-leitor", "~*", "+@read", "+@connection"}});
        });
    }
    void SetUp() override {
        ServerSuite::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(server_->admin({"FLUSHALL"}).ok);
    }
    DatabaseLink card() const {
        auto link = server_card(Engine::redis, server_->port, "", RedisServer::kPassword, "");
        link.alias = "cache";
        return link;
    }
    // A line of the script, what it should end in and a part of what it prints.
    struct ScriptRow {
        std::vector<std::string> words;
        bool ok;
        std::string output;
    };
    // The script run with a settings file on each row.
    static void expect_script_rows(const std::string& settings, const std::vector<ScriptRow>& rows) {
        for (const auto& row : rows) {
            std::vector<std::string> argv{"node", redis_script_path().string(), settings};
            argv.insert(argv.end(), row.words.begin(), row.words.end());
            const auto ran = run(argv);
            const std::string named = row.words[0] + (row.words.size() > 1 ? " " + row.words[1] : "");
            const std::string line = named + ": " + ran.out.substr(0, 300);
            EXPECT_EQ(ran.ok, row.ok) << line;
            EXPECT_NE(ran.out.find(row.output), std::string::npos) << line;
        }
    }
    std::string fail_text(const std::variant<std::string, ClientRunError>& outcome) {
        const auto* error = std::get_if<ClientRunError>(&outcome);
        return error ? error->text : "(sem erro)";
    }

    TempHome home;
};

TEST_F(RedisCards, CheckAndErrorReplies) {
    EXPECT_EQ(database_check_run(card()).message, "Redis 7.0.15");
    EXPECT_TRUE(database_check_run(card()).ok);
    auto wrong = card();
    wrong.password = "errada";
    const auto refused = database_check_run(wrong);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.starts_with("WRONGPASS") || refused.message.starts_with("AUTH failed"))
        << refused.message;
    auto closed = card();
    closed.port = free_port();
    const auto unreachable = database_check_run(closed);
    EXPECT_FALSE(unreachable.ok);
    EXPECT_TRUE(unreachable.message.starts_with("Could not connect to Redis at 127.0.0.1:")) << unreachable.message;
    // A user the server refuses a command: an error, not an answer.
    auto reader = card();
    reader.user = "leitor";
    reader.password = "senha-leitor";
    const auto no_info = database_check_run(reader);
    EXPECT_FALSE(no_info.ok);
    EXPECT_TRUE(no_info.message.starts_with("NOPERM")) << no_info.message;
    const auto noperm = redis_cli_run(reader, {"SET", "k", "v"});
    EXPECT_TRUE(fail_text(noperm).starts_with("NOPERM")) << fail_text(noperm);
    auto bad_db = card();
    bad_db.database = "2x";
    EXPECT_FALSE(redis_card_usable(bad_db));
    auto mysql = card();
    mysql.engine = Engine::mysql;
    EXPECT_FALSE(redis_card_usable(mysql));
    EXPECT_TRUE(redis_card_usable(card()));
}

// A server that takes the connection and never answers meets the run's limit.
TEST_F(RedisCards, SilentServerHitsTheLimit) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    auto silent = card();
    silent.port = ntohs(addr.sin_port);
    const auto checked = database_check_run(silent, std::chrono::milliseconds(1500));
    ::close(listener);
    EXPECT_FALSE(checked.ok);
    EXPECT_EQ(checked.message, "O redis-cli não respondeu em 2 s.");
}

TEST_F(RedisCards, KeyListing) {
    std::vector<std::string> set{"MSET"};
    for (int i = 0; i < 260; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k:%03d", i);
        set.insert(set.end(), {key, "v"});
    }
    ASSERT_TRUE(server_->admin(set).ok);
    server_->admin({"SET", "com espaço \"aspas\"", "v"});
    auto listed = redis_keys_scan(card(), "k:*");
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(listed));
    const auto& keys = std::get<std::vector<std::string>>(listed);
    EXPECT_EQ(keys.size(), 200u);
    EXPECT_TRUE(std::ranges::is_sorted(keys));
    EXPECT_EQ(std::ranges::adjacent_find(keys), keys.end());
    auto spaced = redis_keys_scan(card(), "com espaço \"*");
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(spaced));
    EXPECT_EQ(std::get<std::vector<std::string>>(spaced), std::vector<std::string>{"com espaço \"aspas\""});
    auto none = redis_keys_scan(card(), "nada:*");
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(none));
    EXPECT_EQ(std::get<std::vector<std::string>>(none), std::vector<std::string>{});
    auto all = redis_keys_scan(card(), "   ");
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(all));
    EXPECT_EQ(std::get<std::vector<std::string>>(all).size(), 200u);
    auto wrong = card();
    wrong.password = "errada";
    auto refused = redis_keys_scan(wrong, "*");
    ASSERT_TRUE(std::holds_alternative<ClientRunError>(refused));
}

TEST_F(RedisCards, KeyPreviews) {
    server_->admin({"SET", "longa", std::string(5000, 'x')});
    server_->admin({"SET", "expira", "v", "EX", "90"});
    std::vector<std::string> push{"RPUSH", "lista"};
    for (int i = 0; i < 60; ++i) push.push_back(std::to_string(i));
    server_->admin(push);
    server_->admin({"HSET", "mapa", "campo", "valor"});
    server_->admin({"SADD", "conjunto", "m"});
    server_->admin({"ZADD", "placar", "1.5", "ana"});
    server_->admin({"XADD", "fluxo", "1-1", "campo", "valor"});
    const struct {
        const char* key;
        const char* kind;
        std::function<bool(const records::RedisKeyValue&)> check;
    } cases[] = {
        {"longa", "string", [](const auto& v) { return v.value == std::string(4096, 'x') && v.ttl == -1; }},
        {"expira", "string", [](const auto& v) { return v.ttl > 0 && v.ttl <= 90; }},
        {"lista", "list",
         [](const auto& v) { return std::ranges::count(v.value, '\n') == 49 && v.value.ends_with("49"); }},
        {"mapa", "hash", [](const auto& v) { return v.value.find("campo") != std::string::npos; }},
        {"conjunto", "set", [](const auto& v) { return v.value.find("m") != std::string::npos; }},
        {"placar", "zset", [](const auto& v) { return v.value.find("ana") != std::string::npos; }},
        {"fluxo", "stream", [](const auto& v) { return v.value.find("1-1") != std::string::npos; }},
    };
    for (const auto& c : cases) {
        auto read = redis_key_read(card(), c.key);
        ASSERT_TRUE(std::holds_alternative<records::RedisKeyValue>(read))
            << c.key << ": " << std::get<ClientRunError>(read).text;
        const auto& value = std::get<records::RedisKeyValue>(read);
        EXPECT_EQ(value.kind, c.kind) << c.key;
        EXPECT_TRUE(c.check(value)) << c.key << ": ttl " << value.ttl << ", " << value.value.substr(0, 200);
        EXPECT_FALSE(value.value.ends_with("\n")) << c.key;
    }
    auto gone = redis_key_read(card(), "nao-existe");
    ASSERT_TRUE(std::holds_alternative<ClientRunError>(gone));
    EXPECT_EQ(std::get<ClientRunError>(gone).text, "A chave não existe mais.");
}

// The script agents run: read-only cards pass only what the server flags
// readonly, production never runs KEYS; the settings come from the card files.
TEST_F(RedisCards, ScriptThroughTheSettingsFile) {
    const auto dir = home.root() / "pg";
    database_client_files_write(dir, access_cards(card()));
    server_->admin({"SET", "k", "inicial"});
    const auto script = [&](const char* alias, std::vector<std::string> words) {
        std::vector<std::string> argv{"node", redis_script_path().string(), redis_settings_path(dir, alias).string()};
        argv.insert(argv.end(), words.begin(), words.end());
        return run(argv);
    };
    const struct {
        const char* name;
        const char* alias;
        std::vector<std::string> words;
        bool ok;
        const char* output;
    } cases[] = {
        {"read on a read-only card", "leitura", {"GET", "k"}, true, "inicial"},
        {"subcommand flags", "leitura", {"OBJECT", "ENCODING", "k"}, true, "embstr"},
        {"SET on a read-only card", "leitura", {"SET", "k", "x"}, false, "somente leitura"},
        {"EVAL on a read-only card",
         "leitura",
         {"EVAL", "return redis.call('SET','k','x')", "0"},
         false,
         "somente leitura"},
        {"CONFIG on a read-only card", "leitura", {"CONFIG", "GET", "maxmemory"}, false, "somente leitura"},
        {"an option instead of a command", "escrita", {"-h", "outro"}, false, "sem opções"},
        {"SET on a read-write card", "escrita", {"SET", "k", "novo"}, true, "OK"},
        {"an error reply fails", "escrita", {"INCR", "k"}, false, "ERR"},
        {"KEYS on production", "producao", {"keys", "*"}, false, "PRODUÇÃO"},
        {"SCAN on production", "producao", {"SCAN", "0"}, true, "k"},
    };
    for (const auto& c : cases) {
        const auto ran = script(c.alias, c.words);
        EXPECT_EQ(ran.ok, c.ok) << c.name << ": " << ran.out;
        EXPECT_NE(ran.out.find(c.output), std::string::npos) << c.name << ": " << ran.out;
    }
    EXPECT_EQ(server_->admin({"GET", "k"}).out, "novo\n");
}

// A consultant's settings carry a limit: the script ends its redis-cli past
// it and says so, where a command the server lets wait would keep it waiting
// (BLPOP on a card that may write: the policy would refuse it, the script
// alone does not).
TEST_F(RedisCards, AConsultantsCommandEndsAtTheLimit) {
    const auto dir = home.root() / "consultor";
    auto writer = card();
    writer.write = true;
    database_client_files_write(dir, {writer}, ClientFilesUse::consultant(std::chrono::seconds(1)));
    const auto ran =
        run({"node", redis_script_path().string(), redis_settings_path(dir, "cache").string(), "BLPOP", "fila", "30"});
    EXPECT_FALSE(ran.ok) << ran.out;
    EXPECT_EQ(ran.out, "redis-db: o Redis não respondeu em 1 s; o comando foi interrompido.\n");
    EXPECT_EQ(run({"node", redis_script_path().string(), redis_settings_path(dir, "cache").string(), "DBSIZE"}).out,
              "0\n");
}

// A consultant's read whose cost is its key's runs only when the key, asked
// first, holds at most 10,000 elements (1 MiB of strings), or when its own
// arguments bound it; past that it is refused with the step to read in.
TEST_F(RedisCards, AConsultantsWholeKeyReadsAskTheKeysSizeFirst) {
    constexpr int kLimit = 10'000;
    std::vector<std::vector<std::string>> load;
    const auto fill = [&](std::string command, const std::string& key, int elements, auto element) {
        for (int from = 0; from < elements; from += 1000) {
            std::vector<std::string> words{command, key};
            for (int i = from; i < std::min(elements, from + 1000); ++i) {
                const auto more = element(i);
                words.insert(words.end(), more.begin(), more.end());
            }
            load.push_back(std::move(words));
        }
    };
    const auto numbered = [](const char* prefix) {
        return [prefix](int i) { return std::vector<std::string>{prefix + std::to_string(i)}; };
    };
    const auto paired = [](int i) { return std::vector<std::string>{std::to_string(i), "e" + std::to_string(i)}; };
    fill("HSET", "mapa", kLimit + 1, [](int i) { return std::vector<std::string>{"c" + std::to_string(i), "v"}; });
    fill("HSET", "mapa-cheio", kLimit, [](int i) { return std::vector<std::string>{"c" + std::to_string(i), "v"}; });
    fill("SADD", "conjunto", kLimit + 1, numbered("m"));
    fill("RPUSH", "lista", kLimit + 1, numbered("e"));
    fill("ZADD", "placar", kLimit + 1, paired);
    fill("GEOADD", "lugares", kLimit + 1, [](int i) {
        return std::vector<std::string>{std::to_string(i % 100) + ".5", std::to_string(i / 200) + ".5",
                                        "p" + std::to_string(i)};
    });
    for (int i = 1; i <= kLimit + 1; ++i) load.push_back({"XADD", "fluxo", std::to_string(i) + "-1", "c", "v"});
    load.push_back({"SET", "longa", std::string(1'048'577, 'x')});
    load.push_back({"SET", "curta", "abc"});
    load.push_back({"RPUSH", "poucos", "b", "a", "c"});
    ASSERT_TRUE(server_->pipe(load).ok);
    const auto dir = home.root() / "consultor";
    database_client_files_write(dir, {card()}, ClientFilesUse::consultant());
    const std::string settings = redis_settings_path(dir, "cache").string();
    expect_script_rows(
        settings,
        {
            {{"HGETALL", "mapa-cheio"}, true, "c9999"},
            {{"HGETALL", "mapa"}, false, "HSCAN mapa 0 COUNT 1000"},
            {{"hkeys", "mapa"}, false, "HKEYS leria 10001 elementos"},
            {{"HVALS", "mapa"}, false, "HSCAN mapa"},
            {{"HGETALL", "nada"}, true, ""},
            {{"HGETALL", "curta"}, false, "WRONGTYPE"},
            {{"SMEMBERS", "conjunto"}, false, "SSCAN conjunto 0 COUNT 1000"},
            // Too many to bring whole: the first page, and what was left out.
            {{"LRANGE", "lista", "0", "-1"}, true, "(LRANGE lista 0 999), e o resto ficou de fora"},
            // Ends counted from both sides are taken against the list's length: 9,996 elements.
            {{"LRANGE", "lista", "5", "-1"}, true, "e10000"},
            {{"LRANGE", "lista", "0", "9999"}, true, "e9999"},
            {{"LRANGE", "lista", "-10000", "-1"}, true, "e10000"},
            {{"LPOS", "lista", "e10000"}, false, "MAXLEN 10000"},
            {{"LPOS", "lista", "e9000", "MAXLEN", "10000"}, true, "9000"},
            // The server takes the last of a keyword given twice.
            {{"LPOS", "lista", "e10000", "MAXLEN", "10", "MAXLEN", "0"}, false, "MAXLEN 10000"},
            {{"XRANGE", "fluxo", "-", "+", "COUNT", "5", "COUNT", "0"}, true, "(XRANGE fluxo - + COUNT 1000)"},
            {{"ZRANGEBYSCORE", "placar", "-inf", "+inf", "LIMIT", "0", "3", "LIMIT", "0", "-1"}, false, "ZSCAN placar"},
            {{"ZRANGE", "placar", "0", "-1"}, false, "ZSCAN placar 0 COUNT 1000"},
            {{"ZREVRANGE", "placar", "0", "9999"}, true, "e10000"},
            {{"ZRANGE", "placar", "-inf", "+inf", "BYSCORE"}, false, "ZSCAN placar"},
            {{"ZRANGE", "placar", "-inf", "+inf", "BYSCORE", "LIMIT", "0", "3"}, true, "e2"},
            {{"ZRANGEBYSCORE", "placar", "-inf", "+inf", "LIMIT", "9000", "2000"}, false, "ZSCAN placar"},
            {{"ZRANGEBYLEX", "placar", "-", "+", "LIMIT", "0", "-1"}, false, "ZSCAN placar"},
            {{"XRANGE", "fluxo", "-", "+"}, true, "acima vão só as primeiras 1000 entradas"},
            {{"XREVRANGE", "fluxo", "+", "-", "COUNT", "2"}, true, "10001-1"},
            {{"GET", "longa"}, false, "GET leria 1048577 bytes da chave longa"},
            {{"GETRANGE", "longa", "0", "-1"}, false, "GETRANGE longa 0 1048575"},
            {{"GETRANGE", "longa", "0", "2"}, true, "xxx"},
            {{"BITCOUNT", "longa"}, false, "BITCOUNT longa 0 1048575"},
            {{"BITCOUNT", "longa", "0", "1048575"}, true, "4194304"},
            {{"BITPOS", "longa", "0"}, false, "BITPOS longa <bit> 0 1048575"},
            {{"BITPOS", "longa", "1", "0", "8388607", "BIT"}, true, "1"},
            {{"MGET", "curta", "longa"}, false, "MGET leria 1048580 bytes"},
            {{"MGET", "curta", "nada"}, true, "abc"},
            {{"SORT_RO", "lista", "LIMIT", "0", "1"}, false, "LRANGE lista 0 999"},
            {{"SORT_RO", "poucos", "ALPHA"}, true, "a\nb\nc"},
            {{"GEOSEARCH", "lugares", "FROMLONLAT", "0", "0", "BYRADIUS", "100", "km"}, false, "ZSCAN lugares"},
            // Stopping at the first found still checks every member of the area.
            {{"GEOSEARCH", "lugares", "FROMLONLAT", "0.5", "0.5", "BYRADIUS", "100", "km", "COUNT", "1", "ANY"},
             false,
             "GEOSEARCH leria 10001 elementos da chave lugares"},
            {{"GEORADIUS_RO", "lugares", "0", "0", "100", "km"}, false, "ZSCAN lugares"},
            // What the server does not flag as a read but only reads its own state.
            {{"INFO", "keyspace"}, true, "db0:keys="},
        });
    // The whole answer, though it is more than a pipe holds.
    const auto whole = run({"node", redis_script_path().string(), settings, "HGETALL", "mapa-cheio"});
    EXPECT_EQ(std::ranges::count(whole.out, '\n'), 2 * kLimit) << whole.out.size();
    EXPECT_EQ(run({"node", redis_script_path().string(), settings, "HGETALL", "mapa"}).out,
              "redis-db: HGETALL leria 10001 elementos da chave mapa de uma vez, mais que os 10000 que o sub-agente de "
              "consulta lê num comando (o Redis não interrompe um comando no meio); leia em partes com HSCAN mapa 0 "
              "COUNT 1000 (e siga o cursor que ele devolve).\n");
    // An agent's own card is not bounded so.
    database_client_files_write(dir, {card()});
    EXPECT_TRUE(run({"node", redis_script_path().string(), settings, "HGETALL", "mapa"}).ok);
}

// A consultant's read is weighed in bytes as well as elements, every key and
// field it names counted as often as it is named, before it runs: values of
// 600 KB pass one at a time and are refused two at a time, whatever brings
// them, from a list (which this server does not compress) or a stream of
// 1.2 MB (whose entries the allocator's largest piece bounds) as from any
// key; a member named like an option is read as a member; the ordinary reads
// answer as they stand.
TEST_F(RedisCards, AConsultantsReadsAreWeighedInBytesEveryNameCounted) {
    const std::string big(600 * 1024, 'x');
    std::vector<std::vector<std::string>> load{
        {"HSET", "fath", "f0", big, "f1", big},
        {"RPUSH", "fatlist", big, big},
        {"SADD", "fatset", "a" + big, "b" + big},
        {"ZADD", "fatz", "1", "a" + big, "2", "b" + big},
        {"XADD", "fatst", "1-1", "f", big},
        {"XADD", "fatst", "2-1", "f", big},
        {"XADD", "grosso", "1-1", "f", big},
        {"SET", "fat", big},
        {"SET", "texto", "abc"},
        {"SET", "expira", "v", "EX", "90"},
        {"HSET", "mapa", "campo", "valor"},
        {"ZADD", "placar", "1", "a", "2", "b", "3", "c"},
        {"XADD", "fluxo", "1-1", "campo", "valor"},
        {"XADD", "fluxo", "2-1", "campo", "valor"},
        {"XADD", "fluxo", "3-1", "campo", "valor"},
        {"GEOADD", "lugares", "0.5", "0.5", "ANY"},
    };
    std::vector<std::string> list{"RPUSH", "lista"};
    for (int i = 0; i < 100; ++i) {
        list.push_back("e" + std::to_string(i));
        load.push_back({"XADD", "fatst", std::to_string(i + 3) + "-1", "f", "v"});
    }
    load.push_back(list);
    for (int from = 0; from < 10'000; from += 1000) {
        std::vector<std::string> places{"GEOADD", "lugares"};
        for (int i = from; i < from + 1000; ++i)
            places.insert(places.end(),
                          {std::to_string(i % 100) + ".5", std::to_string(i / 200) + ".5", "p" + std::to_string(i)});
        load.push_back(std::move(places));
    }
    ASSERT_TRUE(server_->pipe(load).ok);
    const auto dir = home.root() / "consultor";
    database_client_files_write(dir, {card()}, ClientFilesUse::consultant());
    const std::string settings = redis_settings_path(dir, "cache").string();
    const std::string too_many_bytes = " mais que os 1048576 bytes que o sub-agente de consulta lê num comando";
    expect_script_rows(
        settings,
        {
            // The ordinary reads.
            {{"GET", "texto"}, true, "abc\n"},
            {{"HGET", "mapa", "campo"}, true, "valor\n"},
            {{"HSCAN", "mapa", "0"}, true, "0\ncampo\nvalor\n"},
            {{"LRANGE", "lista", "0", "99"}, true, "e0\ne1\n"},
            {{"ZRANGE", "placar", "0", "-1", "WITHSCORES"}, true, "a\n1\nb\n2\nc\n3\n"},
            {{"XRANGE", "fluxo", "-", "+", "COUNT", "2"}, true, "1-1\ncampo\nvalor\n2-1\ncampo\nvalor\n"},
            {{"TYPE", "lista"}, true, "list\n"},
            {{"TTL", "expira"}, true, "\n"},
            {{"INFO", "keyspace"}, true, "db0:keys="},
            // Values weighed in bytes, one at a time or from the server's figures.
            {{"HGET", "fath", "f0"}, true, "xxx"},
            {{"HMGET", "fath", "f0", "f0"}, false, "HMGET leria 1228800 bytes da chave fath de uma vez"},
            {{"MGET", "fat", "fat"}, false, "MGET leria 1228800 bytes de uma vez"},
            {{"LRANGE", "fatlist", "1", "1"}, true, "xxx"},
            {{"LINDEX", "fatlist", "0"}, true, "xxx"},
            {{"SORT_RO", "fatlist", "ALPHA"}, false, "SORT_RO leria da chave fatlist" + too_many_bytes},
            {{"HKEYS", "fath"}, true, "f0"},
            {{"HVALS", "fath"}, false, "HVALS leria da chave fath" + too_many_bytes},
            {{"HGETALL", "fath"}, false, "HSCAN fath 0 COUNT 1000"},
            {{"HRANDFIELD", "fath", "2"}, true, "f"},
            {{"HRANDFIELD", "fath", "2", "WITHVALUES"}, false, "HRANDFIELD leria da chave fath" + too_many_bytes},
            {{"SMEMBERS", "fatset"}, false, "SSCAN fatset 0 COUNT 1000"},
            {{"SRANDMEMBER", "fatset", "2"}, false, too_many_bytes},
            {{"ZRANGE", "fatz", "0", "0"}, true, "axx"},
            {{"ZRANGE", "fatz", "0", "-1"}, false, "ZSCAN fatz 0 COUNT 1000"},
            {{"ZRANGEBYSCORE", "fatz", "-inf", "+inf"}, false, too_many_bytes},
            {{"XRANGE", "fatst", "-", "+", "COUNT", "1"}, true, "1-1\nf\nxxx"},
            {{"XREAD", "COUNT", "2", "STREAMS", "fatst", "0"}, false, "XREAD leria" + too_many_bytes},
            {{"XRANGE", "grosso", "-", "+", "COUNT", "1"}, true, "1-1\nf\nxxx"},
            // A member named like an option is a member; the search gathers all
            // of a key too big to weigh whole, whether it stops at COUNT n ANY.
            {{"GEOSEARCH", "lugares", "FROMMEMBER", "ANY", "BYRADIUS", "20000", "km", "COUNT", "1"},
             false,
             "GEOSEARCH leria 10001 elementos da chave lugares"},
            {{"GEOSEARCH", "lugares", "FROMMEMBER", "ANY", "BYRADIUS", "20000", "km", "COUNT", "1", "ANY"},
             false,
             "GEOSEARCH leria 10001 elementos da chave lugares"},
            {{"HSCAN", "mapa", "0", "MATCH", "COUNT"}, true, "0\n"},
            {{"LPOS", "lista", "MAXLEN", "MAXLEN", "100"}, true, "\n"},
        });
    // The whole of the ordinary range.
    const auto listed = run({"node", redis_script_path().string(), settings, "LRANGE", "lista", "0", "99"});
    EXPECT_EQ(std::ranges::count(listed.out, '\n'), 100);
}

// A stream's consumer groups, the consumers of a group and the entries they
// have pending are counted from the server's own figures before any is
// listed: once the allocator's largest piece bounds the first and last
// entries, XINFO STREAM counts the groups, and 10,001 groups or consumers are
// more than one read may list (a refusal that names them, not the entries'
// fields). A negative LIMIT offset,
// which has the server walk to the end of the set, is refused by its form, as
// the policy refuses it.
TEST_F(RedisCards, AConsultantsStreamGroupsAreCountedBeforeTheyAreListed) {
    std::vector<std::vector<std::string>> load;
    for (const char* stream : {"fila", "cheia", "bastante", "muitos"})
        for (int i = 1; i <= 1000; ++i) load.push_back({"XADD", stream, std::to_string(i) + "-1", "campo", "valor"});
    load.push_back({"XGROUP", "CREATE", "fila", "g", "0"});
    load.push_back({"XGROUP", "CREATE", "cheia", "h", "0"});
    for (int i = 0; i <= 10'000; ++i) {
        if (i < 3000) load.push_back({"XGROUP", "CREATECONSUMER", "fila", "g", "c" + std::to_string(i)});
        load.push_back({"XGROUP", "CREATECONSUMER", "cheia", "h", "c" + std::to_string(i)});
        if (i < 3000) load.push_back({"XGROUP", "CREATE", "bastante", "g" + std::to_string(i), "0"});
        load.push_back({"XGROUP", "CREATE", "muitos", "g" + std::to_string(i), "0"});
    }
    load.push_back({"RPUSH", "lista", "b", "a", "c"});
    load.push_back({"ZADD", "notas", "1", "a", "2", "b", "3", "c"});
    ASSERT_TRUE(server_->pipe(load).ok);
    const auto dir = home.root() / "consultor";
    database_client_files_write(dir, {card()}, ClientFilesUse::consultant());
    const std::string no_negative = "\"-1\" não cabe nela (offset vai de 0 em diante).\n";
    expect_script_rows(
        redis_settings_path(dir, "cache").string(),
        {
            {{"XINFO", "GROUPS", "bastante"}, true, "g2999\n"},
            {{"XINFO", "GROUPS", "muitos"}, false, "XINFO GROUPS leria 10001 elementos da chave muitos"},
            {{"XINFO", "CONSUMERS", "fila", "g"}, true, "c2999\n"},
            {{"XINFO", "CONSUMERS", "cheia", "h"}, false, "XINFO CONSUMERS leria 10001 elementos da chave cheia"},
            {{"XINFO", "STREAM", "fila", "FULL", "COUNT", "1"}, true, "c2999\n"},
            {{"XINFO", "STREAM", "muitos", "FULL", "COUNT", "1"},
             false,
             "XINFO STREAM leria 10002 elementos da chave muitos"},
            {{"XINFO", "STREAM", "bastante"}, true, "groups\n3000\n"},
            {{"XINFO", "STREAM", "muitos"}, true, "groups\n10001\n"},
            {{"ZRANGEBYSCORE", "notas", "-inf", "+inf", "LIMIT", "-1", "1"}, false, no_negative},
            {{"ZRANGE", "notas", "+", "-", "BYLEX", "REV", "LIMIT", "-1", "1"}, false, no_negative},
            {{"SORT_RO", "lista", "ALPHA", "LIMIT", "-1", "2"}, false, no_negative},
            {{"ZRANGEBYSCORE", "notas", "-inf", "+inf", "LIMIT", "1", "-1"}, true, "b\nc\n"},
        });
}

// The server matches a scan's MATCH against each name it meets in one call,
// which takes the pattern's bytes times the name's when the pattern has a *
// before its end: such a pattern is weighed against the bytes of the names
// the key (or the server) holds, and refused before anything is matched
// when they could take more steps than the limit. A pattern whose only *
// end it costs its own length a name, however long; short names pass.
TEST_F(RedisCards, AConsultantsScanMatchIsWeighedAgainstTheNamesItMayMeet) {
    const std::string name(100'000, 'a');
    const std::string pattern = "*" + std::string(2000, 'a') + "b";
    ASSERT_TRUE(server_
                    ->pipe({{"SET", name, "v"},
                            {"HSET", "campos", name, "v", "campo", "valor"},
                            {"SADD", "membros", name, "m"},
                            {"ZADD", "placar", "1", name, "2", "m"},
                            {"SET", "user:1", "v"}})
                    .ok);
    const auto dir = home.root() / "consultor";
    database_client_files_write(dir, {card()}, ClientFilesUse::consultant());
    const std::string matching = " compararia o padrão de MATCH, de 2002 bytes, com ";
    expect_script_rows(
        redis_settings_path(dir, "cache").string(),
        {
            {{"SCAN", "0", "MATCH", pattern, "COUNT", "1000"},
             false,
             "redis-db: SCAN" + matching + "os nomes das 5 chaves"},
            {{"HSCAN", "campos", "0", "MATCH", pattern},
             false,
             "redis-db: HSCAN" + matching + "os campos da chave campos"},
            {{"SSCAN", "membros", "0", "MATCH", pattern}, false, "SSCAN" + matching + "os membros da chave membros"},
            {{"ZSCAN", "placar", "0", "MATCH", pattern}, false, "ZSCAN" + matching + "os membros da chave placar"},
            // The server matches the last MATCH given.
            {{"HSCAN", "campos", "0", "MATCH", "camp*", "MATCH", pattern}, false, "HSCAN" + matching},
            {{"SCAN", "0", "MATCH", "user:*", "COUNT", "1000"}, true, "user:1\n"},
            {{"HSCAN", "campos", "0", "MATCH", "*ampo"}, true, "0\ncampo\nvalor\n"},
            {{"SCAN", "0", "MATCH", name + "*", "COUNT", "1000"}, true, "0\n" + name + "\n"},
        });
}

// MEMORY USAGE walks every consumer group and consumer of a stream, however
// few SAMPLES it is given, and the server counts them only by walking them or
// with XINFO STREAM, which copies the first and last entries: where the
// allocator's largest piece does not bound those, a stream is weighed only
// while the server's data could not hold more groups and consumers than the
// script may walk. On a server holding 170 MB in one piece no line walks the
// groups of a stream of two; the same stream on a server of little data is
// read.
TEST_F(RedisCards, AStreamIsWeighedOnlyWhileTheServersDataBoundsItsGroups) {
    ASSERT_TRUE(server_
                    ->pipe({{"XADD", "sg", "1-1", "campo", "valor"},
                            {"XGROUP", "CREATE", "sg", "g1", "0"},
                            {"XGROUP", "CREATE", "sg", "g2", "0"}})
                    .ok);
    ASSERT_TRUE(server_->admin({"SETRANGE", "grande", "169999999", "x"}).ok);
    const auto dir = home.root() / "consultor";
    database_client_files_write(dir, {card()}, ClientFilesUse::consultant());
    const std::string settings = redis_settings_path(dir, "cache").string();
    const auto walked = [](const std::string& command) {
        return "redis-db: " + command +
               " não rodou: o Kestrova o pesa com MEMORY USAGE, que percorre cada grupo de consumidores e cada "
               "consumidor do fluxo sg, e o Redis só diz quantos são percorrendo-os ou copiando a primeira e a "
               "última entrada, que nada aqui limita; os ";
    };
    expect_script_rows(settings, {
                                     {{"XRANGE", "sg", "-", "+", "COUNT", "1"}, false, walked("XRANGE")},
                                     {{"XREAD", "COUNT", "1", "STREAMS", "sg", "0"}, false, walked("XREAD")},
                                     {{"XINFO", "STREAM", "sg"}, false, walked("XINFO STREAM")},
                                     {{"XINFO", "GROUPS", "sg"}, false, walked("XINFO GROUPS")},
                                     {{"XINFO", "CONSUMERS", "sg", "g1"}, false, walked("XINFO CONSUMERS")},
                                     {{"MEMORY", "USAGE", "sg", "SAMPLES", "1"},
                                      false,
                                      "redis-db: MEMORY USAGE não rodou: MEMORY USAGE percorre cada grupo"},
                                     {{"MEMORY", "USAGE", "sg"}, false, "XLEN sg dá quantas entradas são.\n"},
                                     {{"XLEN", "sg"}, true, "1\n"},
                                     {{"MEMORY", "USAGE", "grande"}, true, "\n"},
                                 });
    ASSERT_TRUE(server_->admin({"DEL", "grande"}).ok);
    expect_script_rows(settings, {
                                     {{"XRANGE", "sg", "-", "+", "COUNT", "1"}, true, "1-1\ncampo\nvalor\n"},
                                     {{"XINFO", "GROUPS", "sg"}, true, "g2\n"},
                                     {{"MEMORY", "USAGE", "sg", "SAMPLES", "1"}, true, "\n"},
                                 });
}

// The plan of a read goes to redis-cli as one argument, which the system
// hands on only up to 128 KiB: a line whose plan would pass it is refused,
// saying why, and a redis-cli the system would not start (here by its limit
// on all the arguments and the environment together) is told as such.
TEST_F(RedisCards, AConsultantsLineTooLongToHandOnIsRefusedAndAFailedStartSaysSo) {
    ASSERT_TRUE(server_->admin({"ZADD", "zl", "0", "a"}).ok);
    const auto dir = home.root() / "consultor";
    database_client_files_write(dir, {card()}, ClientFilesUse::consultant());
    const std::string settings = redis_settings_path(dir, "cache").string();
    expect_script_rows(settings, {
                                     {{"ZRANGEBYLEX", "zl", "-", "[" + std::string(70'000, 'a')},
                                      false,
                                      "redis-db: ZRANGEBYLEX não pode ser levado ao Redis: o Kestrova o passa ao "
                                      "redis-cli num argumento só, que aqui teria "},
                                     {{"ZRANGEBYLEX", "zl", "-", "[" + std::string(60'000, 'a')}, true, "a\n"},
                                 });
    // A stack of 1 MiB lets a program take 256 KiB of arguments and
    // environment: node takes its 210 KB, redis-cli the same environment
    // with the script and a plan of 120 KB.
    const std::string fill(75'000, 'x');
    const auto ran = run({"sh", "-c", "ulimit -s 1024 && exec \"$@\"", "sh", "node", redis_script_path().string(),
                          settings, "ZRANGEBYLEX", "zl", "-", "[" + std::string(60'000, 'a')},
                         {{"KESTROVA_FILL_1", fill}, {"KESTROVA_FILL_2", fill}});
    EXPECT_FALSE(ran.ok);
    EXPECT_TRUE(ran.out.starts_with("redis-db: não foi possível executar o redis-cli: ")) << ran.out.substr(0, 300);
    EXPECT_NE(ran.out.find("E2BIG"), std::string::npos) << ran.out.substr(0, 300);
}

// A key that changes between two runs of a client could be weighed small and
// read big; the script weighs and reads it in one step of the server, so a
// hash swapped between 3 and 20,001 fields the whole time is read small or
// refused, never read whole.
TEST_F(RedisCards, AKeyThatGrowsBetweenWeighingAndReadingIsNeverReadWhole) {
    std::vector<std::vector<std::string>> load{{"HSET", "troca", "a", "1", "b", "2", "c", "3"}};
    for (int from = 0; from <= 20'000; from += 1000) {
        std::vector<std::string> words{"HSET", "outra"};
        for (int i = from; i < std::min(from + 1000, 20'001); ++i)
            words.insert(words.end(), {"c" + std::to_string(i), "v"});
        load.push_back(std::move(words));
    }
    ASSERT_TRUE(server_->pipe(load).ok);
    const auto dir = home.root() / "consultor";
    database_client_files_write(dir, {card()}, ClientFilesUse::consultant());
    std::atomic<bool> done = false;
    std::atomic<int> swaps = 0;
    std::thread swapper([&] {
        RedisClient client(server_->port);
        while (!done) {
            client.command({"EVAL",
                            "redis.call('RENAME', 'troca', 'tmp') redis.call('RENAME', 'outra', 'troca') "
                            "redis.call('RENAME', 'tmp', 'outra')",
                            "0"});
            ++swaps;
        }
    });
    for (int i = 0; i < 12; ++i) {
        const auto ran =
            run({"node", redis_script_path().string(), redis_settings_path(dir, "cache").string(), "HGETALL", "troca"});
        const bool small = ran.ok && std::ranges::count(ran.out, '\n') == 6;
        const bool refused = !ran.ok && ran.out.starts_with("redis-db: HGETALL leria 20001 elementos");
        EXPECT_TRUE(small || refused) << ran.out.substr(0, 300);
    }
    done = true;
    swapper.join();
    EXPECT_GT(swaps, 12);
}

// Without a password redis-cli logs in as nobody: no failed AUTH beside the
// answer, where the agent would read it.
TEST_F(RedisCards, AServerWithoutAPasswordAnswersWithoutAnAuthError) {
    ASSERT_TRUE(server_->admin({"SET", "k", "v"}).ok);
    ASSERT_TRUE(server_->admin({"CONFIG", "SET", "requirepass", ""}).ok);
    auto open = card();
    open.password.clear();
    const auto dir = home.root() / "aberto";
    database_client_files_write(dir, access_cards(open));
    database_client_files_write(home.root() / "consultor", {open}, ClientFilesUse::consultant());
    for (const auto& settings : {redis_settings_path(dir, "leitura"), redis_settings_path(dir, "escrita"),
                                 redis_settings_path(home.root() / "consultor", "cache")}) {
        const auto ran = run({"node", redis_script_path().string(), settings.string(), "GET", "k"});
        EXPECT_TRUE(ran.ok) << ran.out;
        EXPECT_EQ(ran.out, "v\n") << settings;
    }
    EXPECT_TRUE(
        run({"redis-cli", "-p", std::to_string(server_->port), "CONFIG", "SET", "requirepass", RedisServer::kPassword})
            .ok);
}

// A card's user with only the read commands may not run the script that
// weighs a read: the consultant is told so, and its reads of fixed size run.
TEST_F(RedisCards, AConsultantWhoseUserMayNotRunEvalRoIsToldWhy) {
    ASSERT_TRUE(server_->admin({"SET", "k", "v"}).ok);
    auto reader = card();
    reader.user = "leitor";
    reader.password = "senha-leitor";
    const auto dir = home.root() / "consultor";
    database_client_files_write(dir, {reader}, ClientFilesUse::consultant());
    const std::string settings = redis_settings_path(dir, "cache").string();
    expect_script_rows(settings, {
                                     {{"TYPE", "k"}, true, "string\n"},
                                     {{"STRLEN", "k"}, true, "1\n"},
                                     {{"GET", "k"},
                                      false,
                                      "redis-db: o usuário deste card no Redis não pode rodar EVAL_RO (dê a ele a "
                                      "permissão +eval_ro para ler valores), que o Kestrova usa para pesar e ler num "
                                      "passo só o que GET traz; aqui o sub-agente de consulta lê só o que tem tamanho "
                                      "fixo"},
                                 });
}

// A card's user who may run the read script but not a figure its weighing
// needs (MEMORY STATS for key names, STRLEN for a string) is told which: a
// figure the server would not give is unknown, not nothing. The reads it may
// weigh run.
TEST_F(RedisCards, AConsultantWhoseUserMayNotReadAWeighingFigureIsToldWhich) {
    ASSERT_TRUE(server_->admin({"SET", "k", "v"}).ok);
    const struct {
        std::string user;
        std::vector<std::string> rights;
        std::vector<ScriptRow> rows;
    } users[] = {
        {"pesador",
         {"+@read", "+@connection", "+eval_ro"},
         {
             {{"GET", "k"}, true, "v\n"},
             {{"SCAN", "0"},
              false,
              "redis-db: SCAN não rodou: o Kestrova o pesa antes com MEMORY STATS, e o Redis não deixou ("},
             {{"RANDOMKEY"}, false, "dê a ele essa permissão (+memory|stats).\n"},
         }},
        {"sem-strlen",
         {"+get", "+@connection", "+eval_ro"},
         {
             {{"GET", "k"},
              false,
              "redis-db: GET não rodou: o Kestrova o pesa antes com STRLEN, e o Redis não deixou ("},
         }},
    };
    for (const auto& [user, rights, rows] : users) {
        std::vector<std::string> acl{"ACL", "SETUSER", user, "on", ">senha-" + user, "~*"};
        acl.insert(acl.end(), rights.begin(), rights.end());
        ASSERT_TRUE(server_->admin(acl).ok) << user;
        auto link = card();
        link.user = user;
        link.password = "senha-" + user;
        const auto dir = home.root() / user;
        database_client_files_write(dir, {link}, ClientFilesUse::consultant());
        expect_script_rows(redis_settings_path(dir, "cache").string(), rows);
    }
}

}  // namespace
}  // namespace kestrova::data_cards
