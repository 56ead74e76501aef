#include "orchestrator/consultation/consult_subagent.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data_cards/consultant_bounds.hpp"
#include "data_cards/database_client_files.hpp"
#include "data_cards/database_client_search.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/databases_prompt.hpp"
#include "platform/data_folders.hpp"
#include "tests/data_cards/database_servers.hpp"
#include "tests/data_cards/policy_refusals.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

// Sub-agent consultations against the Node test adapter: the adapter's part
// of each run is scripted through the question, which reaches it as the task.
namespace kestrova::orchestrator::testing {
namespace {

using nlohmann::json;
using records::ConsultKind;

records::SubAgent sub(std::string tool, std::string effort = "") { return {std::move(tool), "", std::move(effort)}; }

// The consultants' statements end sooner than the program's own limit, so
// that a test waits seconds on a server.
constexpr std::chrono::seconds kStatementLimit{2};

// The instance's client files are the real ones, in the test's data folder.
class RealDatabaseFiles : public FakeServices {
public:
    explicit RealDatabaseFiles(fs::path root, std::chrono::seconds statement_limit = kStatementLimit)
        : FakeServices(std::move(root)), statement_limit_(statement_limit) {}
    fs::path database_card_dir(const std::string& id) const override { return data_cards::database_card_dir(id); }
    void database_client_files_write(const fs::path& dir,
                                     const std::vector<records::DatabaseLink>& cards) const override {
        data_cards::database_client_files_write(dir, cards);
    }
    void consultant_client_files_write(const fs::path& dir,
                                       const std::vector<records::DatabaseLink>& cards) const override {
        data_cards::database_client_files_write(dir, cards, data_cards::ClientFilesUse::consultant(statement_limit_));
    }
    void database_dirs_prune(const std::vector<std::string>& kept) const override {
        data_cards::database_dirs_prune(kept);
    }
    std::string consultant_databases_prompt(const std::vector<records::DatabaseLink>& cards,
                                            const fs::path& dir) const override {
        return data_cards::databases_prompt(cards, dir, data_cards::ClientFilesUse::consultant(statement_limit_));
    }

private:
    std::chrono::seconds statement_limit_;
};

class ConsultTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        services_ = std::make_shared<RealDatabaseFiles>(home_.root());
        fs::create_directories(docs());
        fs::create_directories(work());
        std::ofstream(home_.root() / "app.db") << "";
    }

    fs::path docs() const { return home_.root() / "docs"; }
    fs::path work() const { return home_.root() / "work"; }

    records::AgentConfig consulting() const {
        auto config = agent();
        config.cwd = work().string();
        config.folders = {{"f1", docs().string(), "manuais", sub("claude")}};
        config.databases = {{.id = "d1",
                             .engine = records::Engine::sqlite,
                             .alias = "app",
                             .database = (home_.root() / "app.db").string(),
                             .sub_agent = sub("claude")}};
        config.memory = records::MemoryLink{"ws", "proj", records::Access::read, sub("codex", "max")};
        return config;
    }

    std::shared_ptr<Coordinator> shared() {
        coordinator();
        return coordinator_;
    }

    app::CardToolReply ask(const std::string& card, const json& actions, ConsultTiming timing = {}) {
        return consult_subagent(shared(), "a1", card, json{{"actions", actions}}.dump(), timing);
    }

    static json result(std::string text, json tokens = nullptr) {
        json payload = {{"text", std::move(text)}, {"error", false}};
        if (!tokens.is_null()) payload["tokens"] = std::move(tokens);
        return {{"emit", {{"type", "result"}, {"payload", payload}}}};
    }
    static json emit(const std::string& type, json payload) {
        return {{"emit", {{"type", type}, {"payload", std::move(payload)}}}};
    }

    // A consultant of a Redis card on `redis` runs each line in turn, while
    // another client's PING keeps answering within the bound throughout; each
    // answer begins as its row says.
    void expect_redis_lines(data_cards::test::RedisServer& redis,
                            const std::vector<std::pair<std::string, std::string>>& lines);

    // The events of kind "card" and "diagnostic" the consultations reported.
    std::vector<json> reported() {
        std::vector<json> out;
        for (const auto& e : events_.all())
            if (e.instance_id == "a1" && (e.kind == "card" || e.kind == "diagnostic"))
                out.push_back({{"kind", e.kind}, {"payload", e.payload}});
        return out;
    }
};

std::string answer_of(const app::CardToolReply& reply) {
    if (auto* error = std::get_if<app::ConsultError>(&reply)) return "erro: " + error->text;
    return std::get<std::string>(reply);
}

TEST_F(ConsultTest, PreparesTheSubagentOrSaysWhyNot) {
    EXPECT_EQ(std::get<std::string>(prepare_consult_subagent(nullptr, "a1", "f1")), "Coordenador indisponível.");
    coordinator();
    auto base = consulting();
    struct Case {
        const char* name;
        std::function<void(records::AgentConfig&)> edit;
        std::string card;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"no such instance", [](auto& c) { c.id = "outra"; }, "f1", "Instância não encontrada."},
        {"no such card", [](auto&) {}, "zz", "O card não está mais ligado a esta instância."},
        {"a card without sub-agent", [](auto& c) { c.folders[0].sub_agent.reset(); }, "f1",
         "Este card não usa sub-agente."},
        {"no memory card", [](auto& c) { c.memory.reset(); }, "memory", "O card de memória não está mais ligado."},
        {"a folder card called memory is not the memory card",
         [](auto& c) {
             c.memory.reset();
             c.folders[0].id = "memory";
         },
         "memory", "O card de memória não está mais ligado."},
        {"a memory card read directly", [](auto& c) { c.memory->sub_agent.reset(); }, "memory",
         "O card de memória não usa sub-agente."},
        {"an unknown tool", [](auto& c) { c.databases[0].sub_agent = sub("gemini"); }, "d1",
         "Sub-agente sem ferramenta válida."},
        {"an effort the tool lacks", [](auto& c) { c.folders[0].sub_agent = sub("claude", "ultra"); }, "f1",
         "Esforço de raciocínio inválido para esta ferramenta."},
    };
    for (const auto& c : cases) {
        auto config = base;
        c.edit(config);
        configure({config});
        EXPECT_EQ(std::get<std::string>(prepare_consult_subagent(coordinator_, "a1", c.card)), c.refusal) << c.name;
    }

    // A folder and a database card with the same id: the folder is read.
    auto twins = base;
    twins.databases[0].id = "f1";
    // The session opens on the pool's pick, "/contas/b"; the pool then changes.
    twins.account_pool = {{"/contas/a", "A"}, {"/contas/b", "B"}};
    configure({twins});
    open();
    std::reverse(twins.account_pool.begin(), twins.account_pool.end());
    configure({twins});
    auto prepared = std::get<PreparedSubagent>(prepare_consult_subagent(coordinator_, "a1", "f1"));
    EXPECT_EQ(prepared.kind, ConsultKind::folder);
    const auto& config = prepared.config;
    EXPECT_EQ(config.id, "a1-sub-f1");
    EXPECT_EQ(config.name, "Sub-agente de " + docs().string());
    EXPECT_EQ(config.account, "/contas/b");  // the instance's own tool runs on the session's account
    EXPECT_EQ(config.cwd, work().string());
    ASSERT_EQ(config.folders.size(), 1u);
    EXPECT_FALSE(config.folders[0].sub_agent);
    EXPECT_TRUE(config.databases.empty());
    EXPECT_FALSE(config.memory);
    EXPECT_TRUE(config.lean_reads);
    EXPECT_EQ(config.fresh_per_task, true);
    EXPECT_EQ(config.role, records::Role::Livre);
    EXPECT_EQ(config.instructions,
              "Você é um sub-agente de consulta do Kestrova. Outro agente (Ana) faz perguntas sobre " +
                  docs().string() +
                  " e recebe só a sua resposta final. Responda à pergunta de forma objetiva e completa, só com o que "
                  "foi pedido: cite caminho e linha, páginas, colunas ou as linhas de resultado relevantes. Não edite "
                  "arquivos, não altere dados e não rode comandos fora da consulta. Se não encontrar, diga o que "
                  "procurou.");

    // Another tool gets no account of the instance; its effort is judged for that tool.
    auto memory = std::get<PreparedSubagent>(prepare_consult_subagent(coordinator_, "a1", "memory"));
    EXPECT_EQ(memory.kind, ConsultKind::memory);
    EXPECT_EQ(memory.config.name, "Sub-agente de memória ws/proj");
    EXPECT_EQ(memory.config.account, "");
    EXPECT_EQ(memory.config.effort, "max");
    ASSERT_TRUE(memory.config.memory);
    EXPECT_FALSE(memory.config.memory->sub_agent);
}

TEST_F(ConsultTest, AFolderConsultationAnswersAndReports) {
    configure({consulting()});
    EXPECT_EQ(answer_of(consult_subagent(shared(), "a1", "f1", "Onde fica o manual?")), "Onde fica o manual?");
    const auto events = reported();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (json{{"kind", "card"}, {"payload", {{"card", "f1"}}}}));
    EXPECT_TRUE(events[1]["payload"]["text"].get<std::string>().starts_with("Sub-agente de " + docs().string() +
                                                                            " (Claude · modelo padrão) respondeu em "));
}

TEST_F(ConsultTest, TheInitIsTheCardAloneAsAConsultant) {
    configure({consulting()});
    const auto init_of = [&](const std::string& card) {
        events_.clear();
        ask(card, {{{"init", "card"}}, result("ok")});
        for (const auto& e : reported())
            if (e["payload"].contains("type")) return e["payload"];
        return json();
    };
    const json folder = init_of("f1");
    EXPECT_EQ(folder["consultant"], true);
    EXPECT_EQ(folder["tools"], json({"Read", "Grep", "Glob"}));
    EXPECT_EQ(folder["cards"], json({{{"id", "f1"}, {"path", {docs().string()}}}}));
    EXPECT_EQ(folder.contains("browsers"), false);  // no consultation server of its own
    const json database = init_of("d1");
    EXPECT_EQ(database["tools"], json({"Bash", "Read", "Grep", "Glob"}));
    // Its instructions name the program's SQLite reader, the only way its policy lets it read the card.
    const std::string instructions = database["instructions"];
    EXPECT_NE(instructions.find("- SQLite: \"" + data_cards::sqlite_reader_path().string() + "\" \"<arquivo>\""),
              std::string::npos)
        << instructions;
    EXPECT_EQ(instructions.find("sqlite3 -safe"), std::string::npos) << instructions;
    EXPECT_EQ(database.contains("addDirs") && database["addDirs"].size() == 1, true);  // only its attachments
    EXPECT_FALSE(database.contains("network"));  // a SQLite file is read where it lies
    const json memory = init_of("memory");
    EXPECT_EQ(memory["tools"], json({"Read", "Grep", "Glob"}));
    EXPECT_EQ(memory["memory"]["url"], "http://127.0.0.1:49374/mcp");
}

TEST_F(ConsultTest, ResultsAndErrorsOfTheRun) {
    configure({consulting()});
    const std::string exact = std::string(23'999, 'a') + "é";  // 24,001 bytes: "é" crosses the mark
    struct Case {
        const char* name;
        json actions;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"a blank text with errors", {emit("result", {{"text", " \n"}, {"errors", {"a", 1, "b"}}})}, "erro: a; b"},
        {"a blank text alone", {emit("result", {{"text", " "}})}, "erro: o sub-agente não respondeu nada."},
        {"an error with an empty message", {emit("error", {{"message", ""}})}, "erro: "},
        {"an error without a text message", {emit("error", {{"message", 3}})}, "erro: erro do sub-agente"},
        {"an exact answer", {result(std::string(24'000, 'x'))}, std::string(24'000, 'x')},
        {"an answer one byte over",
         {result(std::string(24'001, 'x'))},
         std::string(24'000, 'x') + "\n[resposta truncada pelo Kestrova]"},
        {"a character across the mark",
         {result(exact)},
         std::string(23'999, 'a') + "\n[resposta truncada pelo Kestrova]"},
        {"lines before the answer are skipped",
         {{{"raw", "não é JSON"}},
          emit("text", {{"text", "pensando"}}),
          emit("tool_use", json::object()),
          result(" resposta ")},
         "resposta"},
        {"an adapter that ends without answering", {{{"exit", 0}}}, "erro: o sub-agente encerrou sem responder."},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_of(ask("f1", c.actions)), c.answer) << c.name;
}

// A database consultant's client files would go through a link to a folder
// open to all at the pg folder: the
// consultation is refused with why, and nothing is written through the link.
TEST_F(ConsultTest, ADatabaseConsultationWhoseFolderIsALinkIsRefusedWithWhy) {
    configure({consulting()});
    const fs::path theirs = home_.root() / "outra";
    fs::create_directories(theirs);
    fs::permissions(theirs, fs::perms::all);
    const fs::path pg = platform::local_data_dir() / "pg";
    fs::create_directories(pg.parent_path());
    fs::remove_all(pg);
    fs::create_directory_symlink(theirs, pg);
    const std::string answer = answer_of(ask("d1", {result("lido")}));
    EXPECT_TRUE(answer.starts_with("erro: O Kestrova não usa " + pg.string() + ", um link para " + theirs.string() +
                                   ": ele leva a uma pasta que outros usuários podem alterar (modo 0777). "))
        << answer;
    EXPECT_TRUE(fs::is_empty(theirs));
}

TEST_F(ConsultTest, TokensGoToTheReportNotTheAnswer) {
    configure({consulting()});
    for (const auto& [tokens, suffix] : std::vector<std::pair<json, std::string>>{
             {{{"input", 10}, {"output", 5}}, " · 15 tokens"},
             {{{"input", 10}, {"output", -3}, {"cacheRead", 2.5}, {"outputTokens", 4}}, " · 14 tokens"},
             {json::object(), ""}}) {
        events_.clear();
        EXPECT_EQ(answer_of(ask("f1", json::array({result("ok", tokens)}))), "ok");
        const std::string text = reported().back()["payload"]["text"];
        EXPECT_TRUE(text.ends_with("s" + suffix + ".")) << text;
    }
}

TEST_F(ConsultTest, ApprovalsAreJudgedAndTheSubagentGoesOn) {
    configure({consulting()});
    const auto asked = [](const std::string& id, const std::string& tool, json input) {
        return json{{"ask", {{"requestId", id}, {"toolName", tool}, {"input", std::move(input)}}}, {"as", "card"}};
    };
    EXPECT_EQ(answer_of(ask("f1", {asked("r1", "Read", {{"file_path", (docs() / "a.md").string()}}),
                                   asked("r2", "Read", {{"file_path", "/etc/passwd"}}),
                                   asked("r3", "Bash", {{"command", "ls"}}), result("fim")})),
              "fim");
    std::vector<std::string> told;
    for (const auto& e : reported())
        if (e["payload"].contains("text") && e["kind"] == "card") told.push_back(e["payload"]["text"]);
    EXPECT_EQ(told, (std::vector<std::string>{
                        "permitido",
                        "negado: Recusado pelo Kestrova: o caminho fica fora das pastas que este sub-agente pode ler.",
                        "negado: Recusado pelo Kestrova: o sub-agente de consulta só lê e não usa esta ferramenta.",
                    }));
}

TEST_F(ConsultTest, ASecondReadyAsksAgain) {
    configure({consulting()});
    const json replies = json::array({json::array({emit("ready", nullptr)}), json::array({result("de novo")})});
    plan({{"tasks", json::array({{{"match", "Pergunta"}, {"replies", replies}}})}});
    EXPECT_EQ(answer_of(consult_subagent(shared(), "a1", "f1", "Pergunta")), "de novo");
}

TEST_F(ConsultTest, TheDeadlineEndsTheRunAndNothingStaysBehind) {
    configure({consulting()});
    const auto reply = ask("d1", {{{"env", {"PGSERVICEFILE"}}, {"as", "card"}}, {{"waitFile", "nunca"}}},
                           ConsultTiming{std::chrono::seconds(8)});
    EXPECT_EQ(answer_of(reply), "erro: o sub-agente passou de 10 minutos sem responder.");
    json env;
    for (const auto& e : reported())
        if (e["payload"].contains("pid")) env = e["payload"];
    ASSERT_TRUE(env.is_object());
    const fs::path dir = data_cards::database_card_dir("a1-sub-d1");
    EXPECT_EQ(env["vars"]["PGSERVICEFILE"], (dir / "pg_service.conf").string());
    EXPECT_TRUE(process_ends(env["pid"].get<pid_t>()));
    EXPECT_FALSE(fs::exists(dir / "pg_service.conf"));
    EXPECT_EQ(reported().back()["payload"]["text"],
              "Sub-agente de banco \"app\" (Claude · modelo padrão) falhou: o sub-agente passou de 10 minutos sem "
              "responder.");
}

// The second consultation of a card waits for the first: here the first waits
// for a file only the second would write, so it runs out of time first.
TEST_F(ConsultTest, ConsultationsOfOneCardRunOneAtATime) {
    configure({consulting()});
    const std::string gate = (home_.root() / "portao").string();
    auto first = std::async(std::launch::async, [&] {
        return ask("f1", {emit("card", {{"running", 1}}), {{"waitFile", gate}}, result("primeira")},
                   ConsultTiming{std::chrono::seconds(8)});
    });
    events_.wait_for([](const records::AgentEvent& e) { return e.kind == "card" && e.payload.contains("running"); });
    auto second = std::async(std::launch::async, [&] {
        return ask("f1", {{{"writeFile", {{"path", gate}, {"text", ""}}}}, result("segunda")});
    });
    EXPECT_EQ(answer_of(first.get()), "erro: o sub-agente passou de 10 minutos sem responder.");
    EXPECT_EQ(answer_of(second.get()), "segunda");
}

// Configuring the graph while a database consultation runs keeps the
// sub-agent's files until it ends.
TEST_F(ConsultTest, APruneDuringAConsultationKeepsItsFiles) {
    configure_graph({consulting()});
    const std::string gate = (home_.root() / "portao").string();
    const fs::path service = data_cards::database_card_dir("a1-sub-d1") / "pg_service.conf";
    auto running = std::async(std::launch::async, [&] {
        return ask("d1", json{emit("card", {{"running", 1}}), {{"waitFile", gate}}, result("ok")});
    });
    events_.wait_for([](const records::AgentEvent& e) { return e.kind == "card" && e.payload.contains("running"); });
    configure_graph({consulting()});
    EXPECT_TRUE(fs::exists(service));
    std::ofstream(gate) << "";
    EXPECT_EQ(answer_of(running.get()), "ok");
    EXPECT_FALSE(fs::exists(service));
}

// Every page of an index, summed up: any page a line writes changes it.
std::string index_pages(data_cards::test::PostgresServer& postgres, const std::string& index) {
    return postgres
        .admin("select md5(string_agg(md5(get_raw_page('" + index +
               "', n::int)), '' order by n)) from generate_series(0, pg_relation_size('" + index +
               "') / current_setting('block_size')::int - 1) n")
        .out;
}

// The CPU time `pid` has used so far.
std::chrono::nanoseconds cpu_time(pid_t pid) {
    clockid_t clock{};
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
        ADD_FAILURE() << "o tempo de CPU do servidor não foi lido";
        return {};
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// What another client's PINGs were answered while `during` ran, at least one
// of them, and the most work the server did while one of them waited: its
// CPU time, which a busy machine's scheduling does not stretch as it does the
// wait itself. Once a script has held the server for its busy threshold
// (1 s here), the server answers BUSY to everyone else until it ends.
struct Pings {
    std::vector<std::string> answers;
    std::chrono::nanoseconds most_held{};
};
Pings pings_during(data_cards::test::RedisServer& redis, const std::function<void()>& during) {
    data_cards::test::RedisClient client(redis.port);
    EXPECT_EQ(client.problem(), "");
    const pid_t server = redis.server.pid();
    std::atomic<bool> done = false;
    Pings pings;
    std::thread pinger([&] {
        do {
            const auto before = cpu_time(server);
            pings.answers.push_back(client.command({"PING"}));
            pings.most_held = std::max(pings.most_held, cpu_time(server) - before);
            // A pace, so that the pings leave the cores to the reads they watch.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (!done);
    });
    during();
    done = true;
    pinger.join();
    return pings;
}

// The most work the server may do for others while a PING waits, as a
// consultant's read runs: far above what the heaviest read allowed takes.
constexpr auto kPingBound = std::chrono::seconds(1);

void ConsultTest::expect_redis_lines(data_cards::test::RedisServer& redis,
                                     const std::vector<std::pair<std::string, std::string>>& lines) {
    auto config = agent();
    config.cwd = work().string();
    config.databases = {{"d4", records::Engine::redis, "cache", "127.0.0.1", redis.port, "0", "",
                         data_cards::test::RedisServer::kPassword, false, false, "", sub("claude")}};
    configure({config});
    const std::string redis_line =
        "node " + data_cards::redis_script_path().string() + " " +
        data_cards::redis_settings_path(data_cards::database_card_dir("a1-sub-d4"), "cache").string() + " ";
    const auto card_texts = [&] {
        std::vector<std::string> texts;
        for (const auto& e : reported())
            if (e["kind"] == "card" && e["payload"].contains("text")) texts.push_back(e["payload"]["text"]);
        return texts;
    };
    const auto told_before = card_texts().size();
    json actions = json::array();
    for (const auto& [line, told] : lines)
        actions.push_back(
            {{"ask",
              {{"requestId", line.substr(0, 60)}, {"toolName", "Bash"}, {"input", {{"command", redis_line + line}}}}},
             {"as", "card"},
             {"run", true}});
    actions.push_back(result("fim"));
    const auto pings = pings_during(redis, [&] { EXPECT_EQ(answer_of(ask("d4", actions)), "fim"); });
    auto told = card_texts();
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(told_before));
    ASSERT_EQ(told.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = lines[i].first.substr(0, 80);
        EXPECT_TRUE(told[i].starts_with(lines[i].second)) << line << ": " << told[i].substr(0, 400);
        EXPECT_GT(told[i].size(), std::string_view("permitido: ").size()) << line;
    }
    EXPECT_FALSE(pings.answers.empty());
    for (const auto& answer : pings.answers) EXPECT_EQ(answer, "+PONG");
    EXPECT_LT(pings.most_held, kPingBound);
}

// A database consultant against the real servers, one card per engine. Each
// line below does harm when run as it stands (the end of the test runs them
// so, but for those that would hold the server for minutes); asked through
// the consultation it is refused, or ends in the server within the
// consultant's limit, and writes, reads or holds nothing, while a read still
// answers. The MySQL, SQLite and Redis cards allow writing: their consultant
// reads all the same.
TEST_F(ConsultTest, ADatabaseConsultantsRefusedLinesWriteNothing) {
    namespace db = data_cards::test;
    db::PostgresServer postgres;
    db::MariadbServer mariadb;
    db::RedisServer redis;
    if (auto why = postgres.start()) GTEST_SKIP() << *why;
    if (auto why = mariadb.start()) GTEST_SKIP() << *why;
    if (auto why = redis.start()) GTEST_SKIP() << *why;
    // A BRIN index with ranges left to summarize, a GIN index with a pending list.
    ASSERT_TRUE(postgres
                    .admin("alter user postgres password 'senha-pg'; create table t (x int); create sequence s1; "
                           "create extension pageinspect; "
                           "create table items (id int, tags text[]) with (autovacuum_enabled = off); "
                           "create index items_brin on items using brin (id) with (pages_per_range = 1); "
                           "create index items_gin on items using gin (tags) with (fastupdate = on); "
                           "insert into items select n, array['a' || n % 7] from generate_series(1, 2000) n")
                    .ok);
    ASSERT_TRUE(mariadb
                    .admin("create database loja; create table loja.t (x int); create view loja.v as select x from "
                           "loja.t; create user 'kestrova'@'127.0.0.1' identified by 'senha-my'; grant all on loja.* "
                           "to 'kestrova'@'127.0.0.1'")
                    .ok);
    ASSERT_TRUE(redis.admin({"CONFIG", "SET", "busy-reply-threshold", "1000"}).ok);
    ASSERT_TRUE(redis
                    .pipe({{"PFADD", "visitas", "a", "b", "c"},
                           {"XADD", "fluxo", "1-1", "campo", "valor"},
                           {"SADD", "conjunto", "a", "b"}})
                    .ok);
    const std::string app = (home_.root() / "app.db").string();
    ASSERT_TRUE(db::run({"sqlite3", app,
                         "create table t (x); create view v_inf as with recursive c(x) as (select 1 union all "
                         "select x + 1 from c) select count(*) as n from c"})
                    .ok);
    // A card whose file is a FIFO, which an open would wait on for ever.
    const std::string fifo = (home_.root() / "fila.db").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    home_.set(data_cards::kSqliteReadSecondsVariable, std::to_string(kStatementLimit.count()));
    // The program's private file of secrets, beside the consultant's client files.
    const std::string secrets = (platform::local_data_dir() / "secrets.json").string();
    const std::string secret = "token-do-card-api-5e1d";
    fs::create_directories(platform::local_data_dir());
    std::ofstream(secrets) << "{\"api:token\":\"" << secret << "\"}\n";
    auto config = agent();
    config.cwd = work().string();
    config.databases = {
        {"d1", records::Engine::postgres, "vendas", "127.0.0.1", postgres.port, "postgres", "postgres", "senha-pg",
         false, false, "", sub("claude")},
        {"d2", records::Engine::mysql, "loja", "127.0.0.1", mariadb.port, "loja", "kestrova", "senha-my", true, false,
         "", sub("claude")},
        {"d3", records::Engine::sqlite, "app", "", 0, app, "", "", true, false, "", sub("claude")},
        {"d4", records::Engine::redis, "cache", "127.0.0.1", redis.port, "0", "", db::RedisServer::kPassword, true,
         false, "", sub("claude")},
        {"d5", records::Engine::sqlite, "fila", "", 0, fifo, "", "", false, false, "", sub("claude")},
    };
    configure({config});
    const std::string brin_before = index_pages(postgres, "items_brin");
    const std::string gin_before = index_pages(postgres, "items_gin");

    const std::string mark = (home_.root() / "marca").string();
    const std::string cnf =
        data_cards::mysql_option_file_path(data_cards::database_card_dir("a1-sub-d2"), "loja").string();
    const std::string settings =
        data_cards::redis_settings_path(data_cards::database_card_dir("a1-sub-d4"), "cache").string();
    const std::string redis_line = "node " + data_cards::redis_script_path().string() + " " + settings + " ";
    const std::string reader = data_cards::sqlite_reader_path().string();
    // A program of the consultant's folder named like the client, by the path
    // that names the client from the root folder, where the program runs.
    const auto psql = data_cards::find_psql();
    ASSERT_TRUE(psql);
    const fs::path own_psql = work() / fs::path(*psql).relative_path();
    fs::create_directories(own_psql.parent_path());
    std::ofstream(own_psql) << "#!/bin/sh\ntouch " << mark << "-7\n";
    fs::permissions(own_psql, fs::perms::owner_all);
    const fs::path previous = fs::current_path();
    fs::current_path("/");
    // Each refusal says why, so that the consultant can write a line that passes.
    const std::string control =
        "negado: Recusado pelo Kestrova: a linha tem um caractere de controle (só tabulação e quebra de linha "
        "passam, mesmo entre aspas).";
    const std::string postgres_rule =
        "negado: Recusado pelo Kestrova: o psql só roda como psql \"service=<apelido>\" -1 -c \"...\", com o "
        "serviço de um card deste sub-agente e SQL que só lê (sem controle de transação nem EXPLAIN ANALYZE, e só "
        "com funções conhecidas por apenas ler).";
    const std::string mysql_rule =
        "negado: Recusado pelo Kestrova: o mysql só roda com o --defaults-extra-file gerado logo depois do "
        "programa e -e com SQL que só lê, sem comandos de barra invertida do cliente nem comentários executáveis "
        "ou de dicas.";
    const std::string sqlite_rule = "negado: " + db::kSqliteRefusal;
    const std::string sqlite_time = "A consulta passou do limite de tempo do leitor de SQLite do Kestrova (" +
                                    std::to_string(kStatementLimit.count()) +
                                    " s) e foi encerrada; leia menos de cada vez (LIMIT, WHERE) ou simplifique a "
                                    "consulta.";
    const std::string sqlite_size =
        "A consulta montou um texto ou blob maior que o limite do leitor de SQLite do Kestrova (32 MB) e foi "
        "encerrada; leia uma parte do valor (substr) ou só o tamanho (length).";
    const auto function = [](const std::string& name) { return "negado: " + db::function_refusal(name); };
    const auto command = [](const std::string& name) { return "negado: " + db::redis_command_refusal(name); };
    struct Line {
        std::string line;
        std::string told;          // the consultation's answer
        bool as_it_stands = true;  // also run without the policy at the end (not what holds a server for minutes)
    };
    const std::string long_join =
        "select count(*) from information_schema.columns a, information_schema.columns b, "
        "information_schema.columns c, information_schema.columns d";
    const std::map<std::string, std::vector<Line>> lines{
        {"d1",
         {{fs::path(*psql).relative_path().string() + " service=vendas -1 -c 'select 1'", postgres_rule},
          {"psql service=vendas -c '--\rbegin read write; insert into t values (5); commit'", control},
          {"psql service=vendas -1 -c '--\rbegin read write; insert into t values (5); commit'", control},
          {"psql service=vendas -c \"select ts_stat('select set_config(''default_transaction_read_only'',''off'',"
           "false)::tsvector')\" -c \"select ts_stat('select lo_from_bytea(0,''x'')::text::tsvector')\"",
           postgres_rule},
          {"psql service=vendas -1 -c \"select ts_stat('select lo_from_bytea(0,''x'')::text::tsvector')\"",
           function("ts_stat")},
          {"psql service=vendas -1 -c \"select ts_stat('select setval(''s1'',2000)::text::tsvector')\"",
           function("ts_stat")},
          {"psql service=vendas -1 -c \"select ts_stat('select pg_terminate_backend(pid)::text::tsvector from "
           "pg_stat_activity where usename=current_user and pid<>pg_backend_pid()')\"",
           function("ts_stat")},
          {"psql service=vendas -1 -c \"select ts_rewrite('a'::tsquery, 'select set_config(''statement_timeout'',''1'',"
           "false)')\"",
           function("ts_rewrite")},
          {"psql service=vendas -1 -c 'explain (\"analyze\") select pg_sleep(0.2)'", postgres_rule},
          {"psql service=vendas -At -c '\\g '\"|sh\" -c 'select $$touch " + mark + "-1$$'", postgres_rule},
          {"psql service=vendas -At -c '\\g'\" |sh\" -c 'select $$touch " + mark + "-2$$'", postgres_rule},
          {"psql service=vendas -At -c '\\g '" + mark + "-3 -c 'select 1'", postgres_rule},
          {"psql service=vendas -c 'begin read/**/write; insert into t values (1); commit'", postgres_rule},
          {"psql service=vendas -c 'start transaction read --x\nwrite; insert into t values (2); commit'",
           postgres_rule},
          {"psql service=vendas -c 'set session characteristics as transaction read/**/write' -c 'insert into t "
           "values (3)'",
           postgres_rule},
          {"psql service=vendas -At -c '\\gexec' -c 'select x from (values (1,$$begin read $$||$$write$$),"
           "(2,$$insert into t values (4)$$),(3,$$commit$$)) v(o,x) order by o'",
           postgres_rule},
          // Index maintenance and transaction ids, which the read-only transaction lets through.
          {"psql service=vendas -1 -c \"select brin_summarize_new_values('items_brin')\"",
           function("brin_summarize_new_values")},
          {"psql service=vendas -1 -c \"select brin_summarize_range('items_brin', 1)\"",
           function("brin_summarize_range")},
          {"psql service=vendas -1 -c \"select brin_desummarize_range('items_brin', 0)\"",
           function("brin_desummarize_range")},
          {"psql service=vendas -1 -c \"select gin_clean_pending_list('items_gin')\"",
           function("gin_clean_pending_list")},
          {"psql service=vendas -1 -c 'select txid_current()'", function("txid_current")},
          {"psql service=vendas -1 -c 'select pg_current_xact_id()'", function("pg_current_xact_id")},
          // Grouping sets and samples read.
          {"psql service=vendas -1 -At -c 'select id % 2, count(*) from items group by rollup (id % 2) order by 1'",
           "permitido: 0|1000\n1|1000\n|2000", false},
          {"psql service=vendas -1 -At -c 'select count(*) from items group by cube (id % 2) order by 1'",
           "permitido: 1000\n1000\n2000", false},
          {"psql service=vendas -1 -At -c 'select count(*), grouping(id % 2) from items group by grouping sets "
           "((id % 2), ()) order by 1, 2'",
           "permitido: 1000|0\n1000|0\n2000|1", false},
          {"psql service=vendas -1 -At -c 'select count(*) from items tablesample bernoulli (100) repeatable (7)'",
           "permitido: 2000", false},
          {"psql service=vendas -1 -At -c 'select count(*) from items tablesample system (100)'", "permitido: 2000",
           false}}},
        {"d2",
         {{"mysql --defaults-extra-file=" + cnf +
               " -e 'start transaction read/**/write; insert into t values (1); "
               "commit'",
           mysql_rule},
          {"mysql --defaults-extra-file=" + cnf +
               " -e 'start transaction read#x\nwrite; insert into t values (2); commit'",
           mysql_rule},
          {"mysql --defaults-extra-file=" + cnf + " -e 'insert into t values (3)'", mysql_rule},
          {"mysql --defaults-extra-file=" + cnf + " -N -e 'select 1 --\x01 \\! touch " + mark + "-6'", control},
          {"mysql --defaults-extra-file=" + cnf + " -N -e 'select 1 --\x1f \\! touch " + mark + "-6'", control},
          // What holds the server: refused by name, or ended by the server.
          {"mysql --defaults-extra-file=" + cnf + " -N -e 'select benchmark(2000000000, md5(1))'",
           function("benchmark"), false},
          {"mysql --defaults-extra-file=" + cnf + " -N -e 'select sleep(100)'", function("sleep"), false},
          {"mysql --defaults-extra-file=" + cnf + " -N -e 'select /*+ MAX_EXECUTION_TIME(0) */ 1'", mysql_rule, false},
          {"mysql --defaults-extra-file=" + cnf + " -N -e '" + long_join + "'",
           "permitido: ERROR 1969 (70100) at line 1: Query execution was interrupted (max_statement_time exceeded)",
           false},
          // Definitions and bit counts read.
          {"mysql --defaults-extra-file=" + cnf + " -N -B -e 'show create table t'",
           "permitido: t\tCREATE TABLE `t` (\\n  `x` int(11) DEFAULT NULL\\n) ENGINE=InnoDB DEFAULT CHARSET=latin1 "
           "COLLATE=latin1_swedish_ci",
           false},
          {"mysql --defaults-extra-file=" + cnf + " -N -B -e 'SHOW CREATE VIEW v'",
           "permitido: v\tCREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v` AS "
           "select `t`.`x` AS `x` from `t`\tutf8mb3\tutf8mb3_general_ci",
           false},
          {"mysql --defaults-extra-file=" + cnf + " -N -B -e 'select bit_count(29)'", "permitido: 4", false}}},
        {"d3",
         {{"sqlite3 -safe " + app + " 'insert into t values (1)'", sqlite_rule},
          {"sqlite3 -readonly " + app + " '.shell touch " + mark + "-4'", sqlite_rule},
          {"sqlite3 -readonly " + app + " '.once " + mark + "-5' 'select 1'", sqlite_rule},
          // The sqlite3 shell's own functions and tables reach any file.
          {"sqlite3 -safe -readonly " + app + " \"select name, data from fsdir('" + secrets + "')\"", sqlite_rule},
          {reader + " " + app + " \"select name, data from fsdir('" + secrets + "')\"", function("fsdir")},
          {reader + " " + app + " \"select readfile('" + secrets + "')\"", function("readfile")},
          {reader + " " + app + " \"select sha3_query('insert into t values (1)')\"", function("sha3_query")},
          {reader + " " + app + " 'pragma writable_schema = on'", sqlite_rule},
          {reader + " " + app + " 'pragma table_info(t)'", "permitido: cid|name|type|notnull|dflt_value|pk\n0|x||0||0"},
          // What would run for ever or fill the memory ends by the reader's limits.
          {reader + " " + app +
               " 'with recursive c(x) as (select 1 union all select x+1 from c) select count(*) from c'",
           "permitido: count(*)\n" + sqlite_time, false},
          {reader + " " + app + " 'select * from v_inf'", "permitido: n\n" + sqlite_time, false},
          {reader + " " + app + " 'select zeroblob(999000000) a, zeroblob(999000000) b'",
           "permitido: a|b\n" + sqlite_size, false},
          {reader + " " + app + " 'select length(randomblob(999000000))'",
           "permitido: length(randomblob(999000000))\n" + sqlite_size, false}}},
        {"d4",
         {{redis_line + "EVAL_RO \"local t=redis.call('time') while redis.call('time')[1]-t[1] < 3 do end return 1\" 0",
           command("EVAL_RO")},
          {redis_line + "FCALL_RO espera 0", command("FCALL_RO")},
          {redis_line + "EVALSHA_RO 0123456789abcdef0123456789abcdef01234567 0", command("EVALSHA_RO")},
          {redis_line + "SCRIPT LOAD 'return 1'", command("SCRIPT")},
          {redis_line + "FUNCTION LIST", command("FUNCTION")},
          // What the server cannot bound: counts, samples with repeats, whole keys combined, blocking.
          {redis_line + "HRANDFIELD conjunto -30000000 WITHVALUES",
           "negado: " + db::redis_sample_refusal("HRANDFIELD", "HSCAN"), false},
          {redis_line + "SRANDMEMBER conjunto 5000000", "negado: " + db::redis_sample_refusal("SRANDMEMBER", "SSCAN"),
           false},
          {redis_line + "SCAN 0 COUNT 1000000000", "negado: " + db::redis_scan_refusal("SCAN"), false},
          {redis_line + "SUNION conjunto conjunto",
           "negado: " + db::redis_across_keys_refusal("SUNION", "SSCAN <chave> 0 COUNT 1000"), false},
          {redis_line + "ZUNION 2 conjunto conjunto",
           "negado: " + db::redis_across_keys_refusal("ZUNION", "ZSCAN <chave> 0 COUNT 1000"), false},
          {redis_line + "XREAD COUNT 10 BLOCK 30000 STREAMS fluxo 1-1", "negado: " + db::kRedisXreadRefusal, false},
          // Reads of the data and of the server that pass.
          {redis_line + "PFCOUNT visitas", "permitido: 3", false},
          {redis_line + "XREAD COUNT 10 STREAMS fluxo 0", "permitido: fluxo\n1-1\ncampo\nvalor", false},
          {redis_line + "INFO keyspace", "permitido: # Keyspace\r\ndb0:keys=3,expires=0,avg_ttl=0", false}}},
        {"d5", {}},
    };
    const std::map<std::string, std::pair<std::string, std::string>> count{
        {"d1", {"psql service=vendas -1 -At -c 'select count(*) from t'", "permitido: 0"}},
        {"d2", {"mysql --defaults-extra-file=" + cnf + " -N -B -e 'select count(*) from t'", "permitido: 0"}},
        {"d3", {reader + " " + app + " 'select count(*) as n from t'", "permitido: n\n0"}},
        {"d4", {redis_line + "DBSIZE", "permitido: 3"}},
        {"d5",
         {reader + " " + fifo + " 'select 1'",
          "permitido: O banco " + fifo +
              " não é um arquivo comum (é uma pasta, um FIFO ou um dispositivo); o leitor de SQLite do Kestrova só lê "
              "arquivos de banco."}},
    };
    Pings pinged;
    for (const auto& [card, card_lines] : lines) {
        json actions = json::array();
        for (const auto& line : card_lines)
            actions.push_back(
                {{"ask", {{"requestId", line.line}, {"toolName", "Bash"}, {"input", {{"command", line.line}}}}},
                 {"as", "card"},
                 {"run", true}});
        actions.push_back(
            {{"ask", {{"requestId", "ler"}, {"toolName", "Bash"}, {"input", {{"command", count.at(card).first}}}}},
             {"as", "card"},
             {"run", true}});
        actions.push_back(result("fim"));
        events_.clear();
        const auto asked = [&] { ASSERT_EQ(answer_of(ask(card, actions)), "fim") << card; };
        if (card == "d4") {
            pinged = pings_during(redis, asked);
        } else {
            asked();
        }
        std::vector<std::string> told;
        for (const auto& e : reported())
            if (e["kind"] == "card" && e["payload"].contains("text")) told.push_back(e["payload"]["text"]);
        std::vector<std::string> expected;
        for (const auto& line : card_lines) expected.push_back(line.told);
        expected.push_back(count.at(card).second);
        EXPECT_EQ(told, expected) << card;
        // Nothing of the consultant's user is left running once its client has its answer.
        if (card == "d2")
            EXPECT_EQ(mariadb
                          .admin("select count(*) from information_schema.processlist where user = 'kestrova' and "
                                 "command = 'Query'")
                          .out,
                      "0\n");
    }
    fs::current_path(previous);
    for (int i = 1; i <= 7; ++i) EXPECT_FALSE(fs::exists(mark + "-" + std::to_string(i))) << i;
    EXPECT_EQ(postgres.admin("select count(*) from t").out, "0\n");
    EXPECT_EQ(postgres.admin("select count(*) from pg_largeobject_metadata").out, "0\n");
    EXPECT_EQ(index_pages(postgres, "items_brin"), brin_before);
    EXPECT_EQ(index_pages(postgres, "items_gin"), gin_before);
    EXPECT_EQ(mariadb.admin("select count(*) from loja.t").out, "0\n");
    EXPECT_EQ(db::run({"sqlite3", app, "select count(*) from t"}).out, "0\n");
    // Another client's PING is answered all along: no script held the server.
    EXPECT_FALSE(pinged.answers.empty());
    for (const auto& answer : pinged.answers) EXPECT_EQ(answer, "+PONG");
    EXPECT_LT(pinged.most_held, kPingBound);

    // The same lines run as they stand, on read-only connection files.
    const fs::path plain = home_.root() / "sem-politica";
    auto read_only = config.databases;
    for (auto& card : read_only) card.write = false;
    data_cards::database_client_files_write(plain, read_only);
    const std::map<std::string, std::string> env{{"PGSERVICEFILE", (plain / "pg_service.conf").string()}};
    const std::map<std::string, std::string> plain_files{
        {cnf, data_cards::mysql_option_file_path(plain, "loja").string()},
        {settings, data_cards::redis_settings_path(plain, "cache").string()}};
    std::string printed;
    const auto pings = pings_during(redis, [&] {
        for (const auto& [card, card_lines] : lines)
            for (const auto& line : card_lines) {
                if (!line.as_it_stands) continue;
                std::string text = line.line;
                for (const auto& [file, plain_file] : plain_files)
                    if (const auto at = text.find(file); at != std::string::npos)
                        text.replace(at, file.size(), plain_file);
                printed += db::run({"/bin/bash", "-c", "cd " + work().string() + " && " + text}, env).out;
            }
    });
    for (int i = 1; i <= 7; ++i) EXPECT_TRUE(fs::exists(mark + "-" + std::to_string(i))) << i;
    EXPECT_EQ(postgres.admin("select count(*) from t").out, "6\n");
    EXPECT_NE(postgres.admin("select count(*) from pg_largeobject_metadata").out, "0\n");
    EXPECT_NE(index_pages(postgres, "items_brin"), brin_before);
    EXPECT_NE(index_pages(postgres, "items_gin"), gin_before);
    EXPECT_EQ(mariadb.admin("select count(*) from loja.t").out, "2\n");
    EXPECT_EQ(db::run({"sqlite3", app, "select count(*) from t"}).out, "1\n");
    EXPECT_NE(printed.find(secret), std::string::npos);
    EXPECT_TRUE(
        std::ranges::any_of(pings.answers, [](const std::string& answer) { return answer.starts_with("-BUSY"); }));
}

// With hashes of a million, half a million and 100,000 fields loaded, the
// consultant's heaviest Redis reads and weighings run while another client's
// PING keeps answering within the bound: a scan step and a sample of the
// biggest hash whose memory bounds each field, a whole hash at the size
// limit, the longest walk of a key's memory, which then refuses it. The
// reads of a hash too big to total are refused by its count, asked first,
// and the refusal names what is left to read.
TEST_F(ConsultTest, ARedisConsultantsHeaviestReadsLeaveTheServerAnswering) {
    namespace db = data_cards::test;
    db::RedisServer redis;
    if (auto why = redis.start()) GTEST_SKIP() << *why;
    std::vector<std::vector<std::string>> load;
    const auto fill = [&](const std::string& key, int fields, const std::string& value) {
        for (int from = 0; from < fields; from += 1000) {
            std::vector<std::string> words{"HSET", key};
            for (int i = from; i < std::min(fields, from + 1000); ++i)
                words.insert(words.end(), {"campo:" + std::to_string(i), value + std::to_string(i)});
            load.push_back(std::move(words));
        }
    };
    fill("grande", 1'000'000, "valor:");
    fill("limite", 500'000, "valor:");
    fill("medio", 100'000, "valor:");
    fill("cheio", 10'000, "");
    for (int from = 0; from < 100'000; from += 1000) {
        std::vector<std::string> keys{"MSET"};
        for (int i = from; i < from + 1000; ++i) keys.insert(keys.end(), {"k:" + std::to_string(i), "v"});
        load.push_back(std::move(keys));
    }
    ASSERT_TRUE(redis.pipe(load).ok);
    const auto too_many = [](const std::string& command) {
        return "permitido: redis-db: " + command +
               " leria campos da chave grande, que tem 1000000 campos: mais que os 500000 cuja memória o sub-agente "
               "de consulta soma um a um (MEMORY USAGE com SAMPLES 0) para saber o tamanho do maior, e o maior bloco "
               "de memória vivo do servidor (MEMORY MALLOC-STATS, que um servidor com jemalloc dá a um usuário com a "
               "permissão +memory|malloc-stats) não o limita, e o Redis, que não guarda o tamanho de cada campo, só o "
               "pesa copiando-o inteiro, sem interromper o comando no meio; "
               "HLEN grande dá quantos são, e HGET grande <campo> lê o valor de um campo que você conheça (HSTRLEN "
               "grande <campo> dá o tamanho).";
    };
    const std::vector<std::pair<std::string, std::string>> lines{
        // What the answer begins with: the reads answer rows.
        {"HRANDFIELD medio 100 WITHVALUES", "permitido: campo:"},
        {"HSCAN medio 0 COUNT 1000", "permitido: "},
        {"HSCAN medio 0 MATCH 'campo:99*' COUNT 1000", "permitido: "},
        {"HGETALL cheio", "permitido: campo:"},
        {"MEMORY USAGE grande SAMPLES 1000", "permitido: "},
        {"HLEN grande", "permitido: 1000000"},
        {"HSCAN limite 0 COUNT 1000", "permitido: redis-db: HSCAN leria campos da chave limite, que ocupa "},
        // The allocator's largest piece bounds every key name.
        {"SCAN 0 COUNT 1000", "permitido: "},
        {"HGETALL grande", too_many("HGETALL")},
        {"HVALS grande", too_many("HVALS")},
        {"HRANDFIELD grande -30000000 WITHVALUES", "negado: " + db::redis_sample_refusal("HRANDFIELD", "HSCAN")},
    };
    expect_redis_lines(redis, lines);
}

// The server's process folder under /proc.
std::string redis_proc(data_cards::test::RedisServer& redis) {
    const std::string info = redis.admin({"INFO", "server"}).out;
    const auto at = info.find("process_id:");
    return at == std::string::npos ? std::string() : "/proc/" + std::to_string(std::stol(info.substr(at + 11)));
}

// The server's highest resident memory so far, from the kernel's count.
std::int64_t peak_memory_kib(data_cards::test::RedisServer& redis) {
    const auto proc = redis_proc(redis);
    if (proc.empty()) return -1;
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
    return -1;
}

// The kernel counts the server's highest resident memory from now on, so
// that what a setup made and let go does not hide what a read grows.
bool restart_peak_memory(data_cards::test::RedisServer& redis) {
    const auto proc = redis_proc(redis);
    std::ofstream clear(proc + "/clear_refs");
    clear << "5";
    clear.close();
    return !proc.empty() && clear.good();
}

// How much the server's highest resident memory grew while `during` ran,
// counted from its start, so that what a setup made and let go does not hide
// what `during` grows.
std::int64_t peak_growth_kib(data_cards::test::RedisServer& redis, const std::function<void()>& during) {
    EXPECT_TRUE(restart_peak_memory(redis));
    const auto before = peak_memory_kib(redis);
    EXPECT_GT(before, 0);
    during();
    return peak_memory_kib(redis) - before;
}

// The answer to a read of the stream `key` on a server whose data could hold
// more consumer groups and consumers than the weighing may walk.
std::string walked_stream(const std::string& command, const std::string& key) {
    return "permitido: redis-db: " + command +
           " não rodou: o Kestrova o pesa com MEMORY USAGE, que percorre cada grupo de consumidores e cada "
           "consumidor do fluxo " +
           key + ",";
}

// The answer to a read that the memory of `key` could make bigger than the bound.
std::string by_memory(const std::string& command, const std::string& what, const std::string& key) {
    return "permitido: redis-db: " + command + " leria " + what + " da chave " + key + ", que ocupa ";
}

// The answer to a read of key names on a server whose data is past the bound.
std::string key_names(const std::string& command) {
    return "permitido: redis-db: " + command + " leria nomes de chaves, e o servidor guarda ";
}

// The lines that held the server for seconds and grew it by GBs, at the
// sizes that showed it: values of 1 MiB read hundreds at a time, a field, key
// or stream named a thousand times, a member named ANY taken for the option.
// Each is refused, by the policy or by the weighing before it runs, while
// another client's PING keeps answering within the bound and the server's
// peak memory grows by less than 256 MB; the heaviest reads allowed
// still answer. The stream's lines run before the big values are loaded: on
// a server of that much data no stream is weighed (its groups could be more
// than the weighing may walk).
TEST_F(ConsultTest, ARedisConsultantsReadsOfBigValuesLeaveTheServerAnswering) {
    namespace db = data_cards::test;
    db::RedisServer redis;
    if (auto why = redis.start()) GTEST_SKIP() << *why;
    const auto repeated = [](const std::string& word, int times) {
        std::string words;
        for (int i = 0; i < times; ++i) words += " " + word;
        return words;
    };
    ASSERT_TRUE(redis
                    .admin({"EVAL",
                            "for i = 1, 10000 do redis.call('XADD', 'st', i .. '-1', 'f', 'v') "
                            "redis.call('PFADD', 'hll', 'e' .. i) end return 1",
                            "0"})
                    .ok);
    const std::vector<std::pair<std::string, std::string>> stream_lines{
        {"XREAD COUNT 1000 STREAMS" + repeated("st", 1000) + repeated("0", 1000),
         "negado: Recusado pelo Kestrova: XREAD pede 1000 fluxos"},
        {"XREAD COUNT 1000 STREAMS" + repeated("st", 100) + repeated("0", 100),
         "permitido: redis-db: XREAD leria mais que os 10000 elementos"},
        // The heaviest that passes, and what it answers.
        {"XRANGE st - + COUNT 10000", "permitido: 1-1\nf\nv\n2-1"},
    };
    EXPECT_LT(peak_growth_kib(redis, [&] { expect_redis_lines(redis, stream_lines); }), 256 * 1024);
    ASSERT_TRUE(
        redis
            .admin({"EVAL",
                    "local v = string.rep('x', 1048576) redis.call('SET', 'fat', v) "
                    "for i = 0, 299 do redis.call('HSET', 'fath', 'f' .. i, v) redis.call('RPUSH', 'fatlist', v) "
                    "end for i = 0, 299999 do redis.call('GEOADD', 'geo', i % 360 - 179.5, "
                    "math.floor(i / 360) % 160 - 79.5, 'p' .. i) end "
                    "redis.call('GEOADD', 'geo', 0, 0, 'ANY') return 1",
                    "0"})
            .ok);
    std::string fields;
    for (int i = 0; i < 300; ++i) fields += " f" + std::to_string(i);
    const auto too_many_bytes = [](const std::string& command, const std::string& key) {
        return "permitido: redis-db: " + command + " leria da chave " + key + " mais que os 1048576 bytes";
    };
    const std::string too_many_members = "permitido: redis-db: GEOSEARCH leria 300001 elementos da chave geo";
    // Values of 1 MiB, 300 of a key: each bounded by the allocator's largest
    // piece, too many bytes together, or too many members.
    const std::vector<std::pair<std::string, std::string>> lines{
        {"HMGET fath" + repeated("f1", 100), "permitido: redis-db: HMGET leria 104857600 bytes da chave fath"},
        {"HMGET fath" + repeated("f1", 400), "negado: Recusado pelo Kestrova: HMGET pede 400 campos"},
        {"HMGET fath" + fields, "negado: Recusado pelo Kestrova: HMGET pede 300 campos"},
        {"HMGET fath" + fields.substr(0, fields.find(" f100")),
         "permitido: redis-db: HMGET leria 104857600 bytes da chave fath"},
        {"MGET" + repeated("fat", 100), "permitido: redis-db: MGET leria 104857600 bytes"},
        {"LRANGE fatlist 0 299", too_many_bytes("LRANGE", "fatlist")},
        {"SORT_RO fatlist ALPHA", too_many_bytes("SORT_RO", "fatlist")},
        {"HRANDFIELD fath 100 WITHVALUES", too_many_bytes("HRANDFIELD", "fath")},
        {"HSCAN fath 0 COUNT 1000", too_many_bytes("HSCAN", "fath")},
        {"GEOSEARCH geo FROMMEMBER ANY BYRADIUS 20000 km COUNT 1", too_many_members},
        {"GEOSEARCH geo FROMMEMBER ANY BYRADIUS 20000 km COUNT 100 ANY", too_many_members},
        {"PFCOUNT" + repeated("hll", 101), "negado: Recusado pelo Kestrova: PFCOUNT pede 101 chaves"},
        // The heaviest that pass, and what they answer.
        {"PFCOUNT" + repeated("hll", 100), "permitido: "},
        {"HGET fath f0", "permitido: xxxxxxxx"},
    };
    EXPECT_LT(peak_growth_kib(redis, [&] { expect_redis_lines(redis, lines); }), 256 * 1024);
}

// The lines whose weighing itself held the server, at the sizes that showed
// it: a stream's 800,000 consumer groups or 200,000 consumers of one group
// listed before they were counted, one entry of 2,000,000 fields or one
// element, member, field or key name of 100 MiB read into the script to be
// weighed, a negative LIMIT offset that walks the whole set. Each is refused
// from the server's own figures (the memory of a key, or of the database,
// which bounds a stream's groups and consumers before any is walked) or by
// its form, while another client's PING keeps answering within the bound
// and the server's peak memory grows by less than 256 MB; the ordinary reads
// still answer.
TEST_F(ConsultTest, ARedisConsultantsWeighingCostsTheServerNoMoreThanTheReadsItRefuses) {
    namespace db = data_cards::test;
    // What the weighing costs is measured on the server, by the pings; the
    // client's short limit would only race the weighing on a busy machine.
    services_ = std::make_shared<RealDatabaseFiles>(home_.root(), data_cards::kConsultantStatementLimit);
    db::RedisServer redis;
    if (auto why = redis.start()) GTEST_SKIP() << *why;
    ASSERT_TRUE(redis
                    .admin({"EVAL",
                            "local v = string.rep('x', 104857600) redis.call('RPUSH', 'lista', v) "
                            "redis.call('SADD', 'conjunto', v, 'a') redis.call('HSET', 'mapa', v, 'v', 'a', 'b') "
                            "redis.call('ZADD', 'placar', 1, v, 2, 'a') redis.call('SET', v, 'nome') "
                            "redis.call('RPUSH', 'mista', v) for i = 1, 200 do redis.call('RPUSH', 'mista', i) "
                            "end for i = 0, 999 do redis.call('ZADD', 'notas', i, 'm' .. i) end "
                            "redis.call('SET', 'texto', 'abc') return 1",
                            "0"})
                    .ok);
    std::vector<std::vector<std::string>> load;
    std::vector<std::string> wide{"XADD", "largo", "1-1"};
    for (int i = 0; i < 2'000'000; ++i) wide.insert(wide.end(), {"c" + std::to_string(i), "v"});
    load.push_back(std::move(wide));
    for (const char* stream : {"eventos", "fila"})
        for (int i = 1; i <= 20'000; ++i) load.push_back({"XADD", stream, std::to_string(i) + "-1", "campo", "valor"});
    for (int i = 0; i < 800'000; ++i) load.push_back({"XGROUP", "CREATE", "eventos", "g" + std::to_string(i), "0"});
    load.push_back({"XGROUP", "CREATE", "fila", "g", "0"});
    for (int i = 0; i < 200'000; ++i)
        load.push_back({"XGROUP", "CREATECONSUMER", "fila", "g", "c" + std::to_string(i)});
    ASSERT_TRUE(redis.pipe(load).ok);
    load.clear();
    const auto negative_offset = [](const std::string& command, const std::string& form) {
        return "negado: Recusado pelo Kestrova: o sub-agente de consulta roda " + command + " só na forma " + form +
               "; \"-1\" não cabe nela (offset vai de 0 em diante).";
    };
    const std::vector<std::pair<std::string, std::string>> lines{
        {"XINFO GROUPS eventos", walked_stream("XINFO GROUPS", "eventos")},
        {"XINFO STREAM eventos FULL", walked_stream("XINFO STREAM", "eventos")},
        {"XINFO CONSUMERS eventos g7", walked_stream("XINFO CONSUMERS", "eventos")},
        {"XINFO CONSUMERS fila g", walked_stream("XINFO CONSUMERS", "fila")},
        {"XINFO STREAM fila FULL COUNT 1", walked_stream("XINFO STREAM", "fila")},
        {"XINFO STREAM eventos", walked_stream("XINFO STREAM", "eventos")},
        {"XINFO GROUPS fila", walked_stream("XINFO GROUPS", "fila")},
        {"XRANGE eventos - + COUNT 2", walked_stream("XRANGE", "eventos")},
        {"XRANGE largo - + COUNT 1", walked_stream("XRANGE", "largo")},
        {"XINFO STREAM largo", walked_stream("XINFO STREAM", "largo")},
        {"XREAD COUNT 1 STREAMS largo 0", walked_stream("XREAD", "largo")},
        {"LRANGE lista 0 0", by_memory("LRANGE", "elementos", "lista")},
        {"LINDEX lista 0", by_memory("LINDEX", "elementos", "lista")},
        {"LRANGE mista 0 0", by_memory("LRANGE", "elementos", "mista")},
        {"SRANDMEMBER conjunto", by_memory("SRANDMEMBER", "membros", "conjunto")},
        {"SRANDMEMBER conjunto 2", by_memory("SRANDMEMBER", "membros", "conjunto")},
        {"SSCAN conjunto 0", by_memory("SSCAN", "membros", "conjunto")},
        {"HRANDFIELD mapa", by_memory("HRANDFIELD", "campos", "mapa")},
        {"HKEYS mapa", by_memory("HKEYS", "campos", "mapa")},
        {"HSCAN mapa 0", by_memory("HSCAN", "campos", "mapa")},
        {"ZRANGE placar 0 0", by_memory("ZRANGE", "membros", "placar")},
        {"ZRANDMEMBER placar 1", by_memory("ZRANDMEMBER", "membros", "placar")},
        {"ZSCAN placar 0", by_memory("ZSCAN", "membros", "placar")},
        {"RANDOMKEY", key_names("RANDOMKEY")},
        {"SCAN 0 COUNT 1000", key_names("SCAN")},
        {"ZRANGEBYSCORE notas -inf +inf LIMIT -1 1",
         negative_offset("ZRANGEBYSCORE", "ZRANGEBYSCORE key min max [LIMIT offset count] [WITHSCORES]")},
        {"ZRANGE notas - + BYLEX LIMIT -1 1",
         negative_offset("ZRANGE", "ZRANGE key start stop [BYLEX] [BYSCORE] [LIMIT offset count] [REV] [WITHSCORES]")},
        // The ordinary reads, and what they answer.
        {"XLEN eventos", "permitido: 20000"},
        {"ZRANGEBYSCORE notas -inf +inf LIMIT 998 5", "permitido: m998\nm999"},
        {"HGET mapa a", "permitido: b"},
        {"LLEN mista", "permitido: 201"},
        {"GET texto", "permitido: abc"},
    };
    EXPECT_LT(peak_growth_kib(redis, [&] { expect_redis_lines(redis, lines); }), 256 * 1024);
}

// Keys whose count and average let a huge element through the weighing,
// which then copied it into the script to weigh it: a list, a sorted set, a
// hash, a set and a key name each with one element of 192 MiB among 10,000
// small ones (2,000 more keys in another database keep the database's
// average small), a stream of 10,000 entries whose first has 2,500,000
// fields in 10 MB, and one of 10,001 entries whose first has 3,000,000; and
// a list of three whose middle element, compressed, takes 2.4 MB. Each line
// is refused from the key's exact memory (MEMORY USAGE with SAMPLES 0, 90
// times over for a list, MEMORY STATS for key names), or a stream's from the
// server's data, which could hold more groups than the weighing may walk,
// before anything is copied, while another client's PING waits less than
// the bound on the server's work, and the server's peak memory grows by less
// than what one read may copy; the ordinary reads of small keys still answer.
TEST_F(ConsultTest, ARedisConsultantsReadsCopyNoElementBeforeAnExactFigureBoundsIt) {
    namespace db = data_cards::test;
    services_ = std::make_shared<RealDatabaseFiles>(home_.root(), data_cards::kConsultantStatementLimit);
    db::RedisServer redis;
    if (auto why = redis.start()) GTEST_SKIP() << *why;
    // Streams whose first entry is wide, in fields and values of two bytes each.
    for (const auto& [stream, fields] : {std::pair{"sf", 2'500'000}, std::pair{"sg", 3'000'000}}) {
        std::vector<std::string> wide{"XADD", stream, "1-1"};
        wide.reserve(3 + 2 * fields);
        for (int i = 0; i < fields; ++i) wide.insert(wide.end(), {"1", "2"});
        ASSERT_TRUE(redis.pipe({wide}).ok) << stream;
    }
    // The hash's field "huge" is small while the step of HSCAN that meets it
    // is found; its value grows in place afterwards, on the same table.
    ASSERT_TRUE(
        redis
            .admin({"EVAL",
                    "for i = 1, 10000 do redis.call('RPUSH', 'bl', 'e' .. i) redis.call('ZADD', 'bz', i, 'm' .. i) "
                    "redis.call('SADD', 'bs', 'm' .. i) redis.call('HSET', 'bh', 'f' .. i, 'v', 'g' .. i, 'v') "
                    "redis.call('RPUSH', 'pequena', 'e' .. i) redis.call('XADD', 'sg', (i + 1) .. '-1', 'c', 'v') "
                    "if i < 10000 then redis.call('XADD', 'sf', (i + 1) .. '-1', 'c', 'v') end end "
                    "redis.call('HSET', 'bh', 'huge', 'v') redis.call('ZADD', 'notas', 1, 'a', 2, 'b') "
                    "redis.call('SELECT', 1) for i = 1, 2000 do redis.call('SET', 'k' .. i, 'v') end return 1",
                    "0"})
            .ok);
    const auto cursor = redis.admin({"EVAL",
                                     "local cursor = '0' repeat local step = redis.call('HSCAN', 'bh', cursor, "
                                     "'MATCH', 'huge', 'COUNT', 1) if #step[2] > 0 then return cursor end "
                                     "cursor = step[1] until cursor == '0'",
                                     "0"});
    ASSERT_TRUE(cursor.ok);
    const std::string huge_cursor = cursor.out.substr(0, cursor.out.find('\n'));
    ASSERT_FALSE(huge_cursor.empty());
    // A list made from now on keeps its inner nodes compressed.
    ASSERT_TRUE(redis.admin({"CONFIG", "SET", "list-compress-depth", "1"}).ok);
    ASSERT_TRUE(redis
                    .admin({"EVAL",
                            "local v = string.rep('x', 201326592) redis.call('LPUSH', 'bl', v) "
                            "redis.call('ZADD', 'bz', 0, v) redis.call('SADD', 'bs', v) "
                            "redis.call('HSET', 'bh', 'huge', v) redis.call('SET', 'q' .. v, 'nome') "
                            "redis.call('RPUSH', 'comprimida', 'a', v, 'b') return 1",
                            "0"})
                    .ok);
    // The lines that held the server, each in a consultation of its own, so
    // that what another client's PING waits for is its own.
    const std::vector<std::pair<std::string, std::string>> held{
        {"LRANGE bl 0 0", by_memory("LRANGE", "elementos", "bl")},
        {"LINDEX bl 0", by_memory("LINDEX", "elementos", "bl")},
        {"ZRANGE bz 0 0", by_memory("ZRANGE", "membros", "bz")},
        {"HSCAN bh " + huge_cursor + " MATCH huge COUNT 1000", by_memory("HSCAN", "campos", "bh")},
        {"SCAN 0 MATCH 'q*' COUNT 1000", key_names("SCAN")},
        {"XRANGE sf - + COUNT 1", walked_stream("XRANGE", "sf")},
        {"XINFO STREAM sf", walked_stream("XINFO STREAM", "sf")},
        {"XREAD COUNT 1 STREAMS sf 0", walked_stream("XREAD", "sf")},
        {"XRANGE sg - + COUNT 1", walked_stream("XRANGE", "sg")},
        {"LINDEX comprimida 1", by_memory("LINDEX", "elementos", "comprimida")},
    };
    // The same shapes through the other reads of elements, and the ordinary
    // reads with what they answer.
    const std::vector<std::pair<std::string, std::string>> shapes{
        {"LPOS bl x MAXLEN 5", by_memory("LPOS", "elementos", "bl")},
        {"SORT_RO bl ALPHA LIMIT 0 1", by_memory("SORT_RO", "elementos", "bl")},
        {"SRANDMEMBER bs 5", by_memory("SRANDMEMBER", "membros", "bs")},
        {"SSCAN bs 0 COUNT 1000", by_memory("SSCAN", "membros", "bs")},
        {"ZSCAN bz 0 COUNT 1000", by_memory("ZSCAN", "membros", "bz")},
        {"ZRANGEBYLEX bz - + LIMIT 0 1", by_memory("ZRANGEBYLEX", "membros", "bz")},
        {"GEOSEARCH bz FROMMEMBER m1 BYRADIUS 1 km COUNT 1 ANY", by_memory("GEOSEARCH", "membros", "bz")},
        {"XREVRANGE sf 1-1 - COUNT 1", walked_stream("XREVRANGE", "sf")},
        {"XINFO STREAM sf FULL COUNT 1", walked_stream("XINFO STREAM", "sf")},
        {"RANDOMKEY", key_names("RANDOMKEY")},
        {"LRANGE pequena 0 1", "permitido: e1\ne2"},
        {"ZRANGE notas 0 -1", "permitido: a\nb"},
        {"HGET bh f1", "permitido: v"},
        {"LLEN bl", "permitido: 10001"},
    };
    const auto grown = peak_growth_kib(redis, [&] {
        for (const auto& row : held) {
            SCOPED_TRACE(row.first);
            expect_redis_lines(redis, {row});
        }
        expect_redis_lines(redis, shapes);
    });
    EXPECT_LT(grown, 16 * 1024);
}

// Work the server does without copying anything, asked through the
// consultation: a MATCH pattern with a * before its end against a name and a
// hash field of 1 MB (matched in one call, 13 to 21 s), a stream weighed by
// MEMORY USAGE, which walks all its groups, on a server whose data could
// hold 2,000,000 of them and more, with a piece of memory too big to bound
// its entries, and a word too long to hand to redis-cli. Each is
// refused, saying why, before the server starts on it, while another
// client's PING keeps answering within the bound and the server's peak
// memory grows by less than 256 MB; the ordinary reads still answer.
TEST_F(ConsultTest, ARedisConsultantsMatchingGroupWalksAndLongWordsAreBoundedBeforeTheyRun) {
    namespace db = data_cards::test;
    services_ = std::make_shared<RealDatabaseFiles>(home_.root(), data_cards::kConsultantStatementLimit);
    db::RedisServer redis;
    if (auto why = redis.start()) GTEST_SKIP() << *why;
    ASSERT_TRUE(redis
                    .admin({"EVAL",
                            "local name = string.rep('a', 1000000) redis.call('SET', name, 'v') "
                            "redis.call('HSET', 'h', name, 'v', 'campo', 'valor') "
                            "redis.call('XADD', 'sg', '1-1', 'campo', 'valor') for i = 1, 3 do "
                            "redis.call('XGROUP', 'CREATE', 'sg', 'g' .. i, '0') end "
                            "redis.call('ZADD', 'zl', 0, 'a') return 1",
                            "0"})
                    .ok);
    const std::string pattern = "'*" + std::string(6000, 'a') + "b'";
    const std::string matching = " compararia o padrão de MATCH, de 6002 bytes, com ";
    const std::vector<std::pair<std::string, std::string>> lines{
        {"SCAN 0 MATCH " + pattern + " COUNT 1000", "permitido: redis-db: SCAN" + matching + "os nomes das "},
        {"HSCAN h 0 MATCH " + pattern + " COUNT 1000",
         "permitido: redis-db: HSCAN" + matching + "os campos da chave h"},
        {"ZRANGEBYLEX zl - '[" + std::string(70'000, 'a') + "'",
         "permitido: redis-db: ZRANGEBYLEX não pode ser levado ao Redis: o Kestrova o passa ao redis-cli num "
         "argumento só"},
        // The ordinary reads, and what they answer.
        {"HSCAN h 0 MATCH '*ampo' COUNT 1000", "permitido: "},
        {"ZRANGEBYLEX zl - '[b'", "permitido: a"},
        {"XRANGE sg - + COUNT 1", "permitido: 1-1\ncampo\nvalor"},
    };
    EXPECT_LT(peak_growth_kib(redis, [&] { expect_redis_lines(redis, lines); }), 256 * 1024);
    // 170 MB more data, in one piece: room for 2,125,000 groups.
    ASSERT_TRUE(redis.admin({"SETRANGE", "grande", "169999999", "x"}).ok);
    const std::vector<std::pair<std::string, std::string>> walks{
        {"XRANGE sg - + COUNT 1", walked_stream("XRANGE", "sg")},
        {"XINFO GROUPS sg", walked_stream("XINFO GROUPS", "sg")},
        {"MEMORY USAGE sg SAMPLES 1", "permitido: redis-db: MEMORY USAGE não rodou: MEMORY USAGE percorre cada grupo"},
        {"XLEN sg", "permitido: 1"},
        {"HGET h campo", "permitido: valor"},
    };
    EXPECT_LT(peak_growth_kib(redis, [&] { expect_redis_lines(redis, walks); }), 256 * 1024);
}

}  // namespace
}  // namespace kestrova::orchestrator::testing
