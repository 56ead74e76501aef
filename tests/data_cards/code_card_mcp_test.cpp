/*
 * Checks which files and lines codigo_abrir accepts, and that only accepted calls reach the page.
 * A temporary folder stands for the linked card, and a recording frontend takes the events the
 * tool emits. Each batch of calls runs through a freshly launched server, whose texts and error
 * flags are compared first; the events are then drained and compared, so every check sees only
 * what happened since the one before.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/app_handle.hpp"
#include "app/bridges/consult_bridge.hpp"
#include "data_cards/card_servers.hpp"
#include "project_cards/code_tools.hpp"
#include "tests/data_cards/mcp_client.hpp"
#include "tests/platform/temp_home.hpp"

// A code card's tool server as an agent's tool host starts it:
// scripts/card-mcp.mjs driven by the MCP SDK's client, over the real consult
// bridge, into codigo_abrir and its "kestrova-code" event.
namespace kestrova::data_cards {
namespace {

namespace fs = std::filesystem;
using kestrova::testing::drive_card_server;
using kestrova::testing::tool_call;
using nlohmann::json;

// A frontend that keeps emitted events in order and accepts everything else without acting on it.
// The mutex is needed because emit is called while a bridge request is being served, away from the
// test's thread.
class CodeEvents final : public app::Frontend {
public:
    void reply(app::CallRef, app::Reply) override {}
    bool page_open() override { return true; }
    bool send(app::ChannelRef, std::uint64_t, app::ChannelMessage) override { return true; }
    void emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
    }
    // Swaps the list for an empty one under the lock, so an event is returned once and a later
    // call reports only newer ones.
    std::vector<std::pair<std::string, std::string>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

json open_call(json arguments) { return tool_call("codigo_abrir", std::move(arguments)); }

TEST(CodeCardServer, OpensTheViewerOnlyForFilesInsideTheLinkedCard) {
    TempHome home;
    const fs::path folder = home.root() / "projeto";
    fs::create_directories(folder / "src");
    // 42 newlines make exactly 42 lines, so 42 is the last line that opens and 43 the first that
    // is refused. The .env below has no newline at its end and still counts as one line.
    std::ofstream(folder / "src" / "main.ts") << std::string(42, '\n');
    std::ofstream(folder / ".env") << "SENHA=1";
    std::ofstream(home.root() / "secret.txt") << "fora";

    // Static, so that it outlives the test body: the handle given to code_app_handle stays set
    // after the test returns.
    static CodeEvents frontend;
    project_cards::code_app_handle(app::AppHandle(frontend));
    records::CodeLink card{"code-1", "", folder.string(), ""};
    app::consult_kind_register(
        "code", [&card](const std::string& agent, const std::string& id, const std::string& tool, const json& args) {
            // Links the same card to whichever instance asks, so a refusal for an unlinked card
            // can only come from the card id in the call.
            const app::AgentConfigLookup configs = [&card](const std::string& instance) {
                records::AgentConfig config;
                config.id = instance;
                config.codes = {card};
                return std::optional(config);
            };
            return project_cards::code_card_tool(configs, agent, id, tool, args);
        });

    // Launches a server bound to the given card id, plays the calls and returns each result as its
    // text and error flag. A result without isError counts as a success.
    const auto run = [&](const std::string& id, const json& calls) {
        auto entry = card_mcp_server_entry("inst-1", "code", id, "kestrova-codigo-projeto",
                                           "card de Código \"\" em " + folder.string());
        EXPECT_TRUE(entry);
        const json report = drive_card_server(entry->first, calls);
        EXPECT_EQ(report["tools"], json{"codigo_abrir"});
        EXPECT_EQ(report["leaked"], json::array());
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& result : report["results"])
            out.emplace_back(result["content"][0]["text"], result.value("isError", false));
        return out;
    };

    using R = std::pair<std::string, bool>;
    // The expected panel title is the last component of the card's folder, as the card's other
    // text fields besides its id are empty.
    const auto opened = [](const std::string& where) {
        return R("Aberto no painel Código \"projeto\": " + where + ".", false);
    };
    EXPECT_EQ(
        run("code-1", json::array({
                          open_call({{"arquivo", "src/main.ts"}, {"linha", 42}}),
                          open_call({{"arquivo", "./src/main.ts"}, {"linha", 1}}),
                          open_call({{"arquivo", "src/main.ts"}, {"linha", 0}}),
                          open_call({{"arquivo", "src/main.ts"}, {"linha", -5}}),
                          open_call({{"arquivo", "src/main.ts"}, {"linha", 42.5}}),
                          open_call({{"arquivo", "src/main.ts"}, {"linha", "7"}}),
                          open_call({{"arquivo", "src/main.ts"}, {"linha", 43}}),
                          open_call({{"arquivo", ".env"}, {"linha", 9999}}),
                          open_call({{"arquivo", ".env"}}),
                          open_call({{"arquivo", "../secret.txt"}, {"linha", 2}}),
                          open_call({{"arquivo", "src"}}),
                      })),
        (std::vector<R>{
            opened("src/main.ts:42"), opened("src/main.ts:1"),
            R("O argumento \"linha\" de codigo_abrir deve ser pelo menos 1, não 0.", true),
            R("O argumento \"linha\" de codigo_abrir deve ser pelo menos 1, não -5.", true),
            R("O argumento \"linha\" de codigo_abrir deve ser um número inteiro (pelo menos 1), não 42.5.", true),
            R("O argumento \"linha\" de codigo_abrir deve ser um número inteiro (pelo menos 1), não um texto.", true),
            R("src/main.ts tem 42 linhas: escolha uma linha de 1 a 42.", true),
            R(".env tem 1 linha: abra-o na linha 1.", true), opened(".env:1"),
            R("O arquivo ../secret.txt fica fora da pasta do card.", true), R("src não é um arquivo.", true)}));
    // Payloads are compared as text, so the keys stand in alphabetical order, which is how
    // nlohmann::json writes an object.
    const auto event = [](int line, const std::string& path) {
        return std::pair<std::string, std::string>(
            "kestrova-code",
            R"({"card":"code-1","kind":"open","line":)" + std::to_string(line) + R"(,"path":")" + path + "\"}");
    };
    EXPECT_EQ(frontend.take(), (std::vector<std::pair<std::string, std::string>>{
                                   event(42, "src/main.ts"), event(1, "src/main.ts"), event(1, ".env")}));

    // A card the user unlinked after the session started: the server still
    // runs, the call is refused and nothing reaches the page.
    EXPECT_EQ(run("code-2", json::array({open_call({{"arquivo", "src/main.ts"}})})),
              (std::vector<R>{R("Este card de Código não está mais ligado a você.", true)}));
    EXPECT_TRUE(frontend.take().empty());
}

}  // namespace
}  // namespace kestrova::data_cards
