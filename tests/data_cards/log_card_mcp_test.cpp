/*
 * Starts a log card's tool server in its own process, makes tool calls through it and compares the
 * Portuguese answers an agent would read. The fixture registers the handler for "log" consults,
 * which answers from the test's own log store, and run() launches the server for one card and
 * returns each answer with its error flag. Since the handler and the tests share that store, a
 * test fills or starts a log in process and then reads it back through the server.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "app/bridges/consult_bridge.hpp"
#include "app/scripts_dir.hpp"
#include "data_cards/card_servers.hpp"
#include "project_cards/log_cards.hpp"
#include "project_cards/log_followers.hpp"
#include "project_cards/log_tools.hpp"
#include "tests/data_cards/mcp_client.hpp"

// A log card's tool server as an agent's tool host starts it:
// scripts/card-mcp.mjs driven by the MCP SDK's client, over the real consult
// bridge, into the log tools.
namespace kestrova::data_cards {
namespace {

using kestrova::testing::drive_card_server;
using kestrova::testing::tool_call;
using nlohmann::json;

class LogCardServer : public ::testing::Test {
protected:
    LogCardServer() {
        card_.id = "log-1";
        card_.name = "API";
        card_.source = "command";
        card_.command = "npm run dev";
        // The handler captures this, so consults have to arrive while the fixture is alive; run()
        // returns only after its client has exited.
        app::consult_kind_register("log", [this](const std::string& agent, const std::string& card,
                                                 const std::string& tool, const json& args) {
            const app::AgentConfigLookup configs =
                [this](const std::string& id) -> std::optional<records::AgentConfig> {
                // Only the agent id that run() passes resolves. The card is copied on each lookup,
                // so a change a test makes to card_ reaches the tools on the next call.
                if (id != "inst-1") return std::nullopt;
                records::AgentConfig config;
                config.id = id;
                config.logs = {card_};
                return config;
            };
            return project_cards::log_card_tool(logs_, configs, agent, card, tool, args);
        });
    }

    // (text, isError) of each result.
    std::vector<std::pair<std::string, bool>> run(const std::string& card, const json& calls) {
        auto entry = card_mcp_server_entry("inst-1", "log", card, "kestrova-log-api", "log \"API\"");
        // ASSERT_TRUE can't be used in a function that returns a value, hence the check followed
        // by an early return.
        EXPECT_TRUE(entry);
        if (!entry) return {};
        const json report = drive_card_server(entry->first, calls);
        // Arrays compare element by element, so the order of the tools counts too. The extra
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(report["tools"], (json{"log_ler", "log_buscar", "log_aguardar"}));
        EXPECT_EQ(report["leaked"], json::array());
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& result : report["results"])
            out.emplace_back(result["content"][0]["text"], result.value("isError", false));
        return out;
    }

    // Shared by the tests, which append to or start logs here, and the handler, which passes it to
    // the log tools.
    project_cards::LogCards logs_;
    records::LogLink card_;
};

TEST_F(LogCardServer, ToolsAnswerThroughTheBridge) {
    using R = std::pair<std::string, bool>;
    // Nothing has started the card yet, so a read is an error that quotes its command.
    EXPECT_EQ(
        run("log-1", json::array({tool_call("log_ler")})),
        (std::vector<R>{
            {"O log \"API\" está parado. Peça ao usuário para iniciá-lo no card (comando: npm run dev).", true}}));
    // The agent is known, but its config links only log-1.
    EXPECT_EQ(run("outro", json::array({tool_call("log_ler")})),
              (std::vector<R>{{"Este card de log não está mais ligado a você.", true}}));

    // Lines are appended without starting the command, so the log has content and still reports
    // itself as "parado". Of the 1200 lines, those at 0, 100, up to 1100 are errors, which makes
    // 12.
    auto log = logs_.entry("log-1");
    for (int i = 0; i < 1200; ++i)
        project_cards::log_card_append(*log, i % 100 == 0 ? "ERROR " + std::to_string(i) : "ok");
    // The order of these calls matters: the third finds nothing new only because of the reads
    // before it. The lowercase "error" matches "ERROR", and the bar in "nada|falta" separates two
    // alternatives.
    const auto answers =
        run("log-1", json::array({
                         tool_call("log_ler", {{"apenas_novas", true}}),
                         tool_call("log_ler", {{"linhas", 1000}}),
                         tool_call("log_ler", {{"apenas_novas", true}}),
                         tool_call("log_buscar", {{"padrao", "error"}, {"contexto", 0}, {"limite", 2}}),
                         tool_call("log_buscar", {{"padrao", "nada|falta"}}),
                         tool_call("log_aguardar", {{"padrao", "pronto"}, {"segundos", 1}}),
                     }));
    // Stops the test here on a wrong count, because the lines below index all six answers.
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_TRUE(answers[0].first.starts_with("Log \"API\" (parado) · 150 linhas novas:\n"));
    EXPECT_TRUE(answers[1].first.starts_with("Log \"API\" (parado) · 1000 linhas:\n"))
        << answers[1].first.substr(0, 80);
    EXPECT_EQ(answers[2], R("Log \"API\" (parado): nenhuma linha nova desde a sua última leitura.", false));
    EXPECT_EQ(answers[3],
              R("12 ocorrências no log \"API\" (mostrando as 2 mais recentes):\nERROR 1000\n--\nERROR 1100", false));
    EXPECT_EQ(answers[4], R("Nenhuma linha do log \"API\" contém nada ou falta.", false));
    EXPECT_EQ(answers[5], R("O log \"API\" parou antes de aparecer pronto.", false));

    // Refused before anything runs, naming the argument and what it must be.
    const struct {
        // Each row pairs a call with the exact text it must return, flagged as an error. The last
        // row's pattern isn't empty, yet holds only a separator and blanks, so it gets a different
        // message from the empty one.
        json call;
        std::string refusal;
    } refused[] = {
        {tool_call("log_ler", {{"linhas", 0}}), "O argumento \"linhas\" de log_ler deve ser de 1 a 1000, não 0."},
        {tool_call("log_ler", {{"linhas", -3}}), "O argumento \"linhas\" de log_ler deve ser de 1 a 1000, não -3."},
        {tool_call("log_ler", {{"linhas", 5000}}), "O argumento \"linhas\" de log_ler deve ser de 1 a 1000, não 5000."},
        {tool_call("log_ler", {{"linhas", 2.5}}),
         "O argumento \"linhas\" de log_ler deve ser um número inteiro (de 1 a 1000), não 2.5."},
        {tool_call("log_ler", {{"linhas", "3"}}),
         "O argumento \"linhas\" de log_ler deve ser um número inteiro (de 1 a 1000), não um texto."},
        {tool_call("log_ler", {{"linhas", nullptr}}),
         "O argumento \"linhas\" de log_ler veio vazio (null): envie um número inteiro (de 1 a 1000), ou deixe-o de "
         "fora para usar o padrão."},
        {tool_call("log_aguardar", {{"padrao", "pronto"}, {"segundos", 0}}),
         "O argumento \"segundos\" de log_aguardar deve ser de 1 a 55, não 0."},
        {tool_call("log_aguardar", {{"segundos", 5}}), "Falta o argumento obrigatório \"padrao\" de log_aguardar."},
        {tool_call("log_buscar", {{"padrao", ""}}), "O argumento \"padrao\" de log_buscar não pode ser vazio."},
        {tool_call("log_buscar", {{"padrao", " | "}}), "Informe o padrão a buscar."},
    };
    // All the calls go through one server run, and answer i is matched with row i.
    json calls = json::array();
    for (const auto& c : refused) calls.push_back(c.call);
    const auto refusals = run("log-1", calls);
    ASSERT_EQ(refusals.size(), std::size(refused));
    for (std::size_t i = 0; i < refusals.size(); ++i) EXPECT_EQ(refusals[i], R(refused[i].refusal, true));
}

TEST_F(LogCardServer, AWaitSeesTheCommandsLine) {
    // Set before the start, since the command is taken from this card. The loop never ends by
    // itself, so the test has to stop it.
    card_.command = "while :; do echo tique; sleep 0.1; done";
    ASSERT_FALSE(project_cards::log_card_start(logs_, card_));
    // The first wait may last 55 s, the longest allowed, but ends once a line matches, whatever
    // its case. The second never matches, so it lasts its full second and reports the lines that
    // came meanwhile.
    const auto answers = run("log-1", json::array({tool_call("log_aguardar", {{"padrao", "TIQUE"}, {"segundos", 55}}),
                                                   tool_call("log_aguardar", {{"padrao", "nunca"}, {"segundos", 1}})}));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].first.starts_with("Apareceu no log \"API\":\ntique")) << answers[0].first;
    // Only the beginning is compared, because how many lines arrive in a second varies.
    EXPECT_TRUE(answers[1].first.starts_with(
        "Nenhuma linha com nunca apareceu no log \"API\" em 1 s. Linhas novas nesse tempo:\ntique"))
        << answers[1].first;
    project_cards::log_card_stop(logs_, "log-1");
}

}  // namespace
}  // namespace kestrova::data_cards
