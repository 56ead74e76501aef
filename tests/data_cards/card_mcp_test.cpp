/*
 * Follows a card tool call from launch definition to stored result. card_mcp_server_entry builds
 * the definition, drive_card_server plays a list of calls through it, and the consult bridge hands
 * each call to the handler registered for the card's kind, so a test registers its kind before it
 * sends calls. The refusal test skips the script and writes raw lines to the bridge's port, which
 * lets it send malformed or mismatched requests. Tokens come from consult_bindings, which ties
 * each one to an agent, a kind and a card.
 */
#include "data_cards/card_servers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>

#include "app/bridges/bridge_request.hpp"
#include "app/bridges/consult_bindings.hpp"
#include "app/bridges/consult_bridge.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "app/scripts_dir.hpp"
#include "data_cards/api_card_tool.hpp"
#include "data_cards/api_history.hpp"
#include "storage/board_store.hpp"
#include "storage/board_tools.hpp"
#include "tests/data_cards/api_standin.hpp"
#include "tests/data_cards/mcp_client.hpp"

// The card tool server as an agent's tool host starts it: scripts/card-mcp.mjs
// driven by the MCP SDK's client, over the real consult bridge, into the
// board tools.
namespace kestrova::data_cards {
namespace {

namespace asio = boost::asio;
using kestrova::testing::drive_card_server;
using nlohmann::json;

using app::kBridgeNotBound;
using app::kBridgeRefused;

// One board and one configured agent, "inst-1", linked to it; the calls the
// tools make are counted.
struct BoardTools {
    storage::BoardStore store;
    // Atomic because the handler runs while the test's own thread is blocked waiting for the
    // reply, so the increment comes from another thread.
    std::atomic<int> handled{0};

    // Registers the "board" handler with a captured `this`, so the object has to stay in scope for
    // as long as a test sends board calls. The port is captured by value and may outlive this
    // constructor.
    BoardTools() {
        store.load(std::nullopt, std::nullopt);
        storage::BoardToolPort port{
            [this](const std::string& instance) -> std::optional<storage::BoardAgent> {
                // Counted before the id check, so a lookup for an unknown agent would show up too.
                // A count of zero therefore means that no request got as far as resolving its
                // agent.
                ++handled;
                if (instance != "inst-1") return std::nullopt;
                return storage::BoardAgent{"Agente Um", "w1", true, false};
            },
            [](const std::string&) { return std::optional<std::string>("root-1"); },
            [](const std::string&) {
                return std::map<std::string, std::string>{{"inst-1", "Agente Um"}};
            },
            [](const std::string&, const std::string&) { return false; },
        };
        app::consult_kind_register("board",
                                   [this, port](const std::string& agent, const std::string&, const std::string& tool,
                                                const json& args) -> app::CardToolReply {
                                       auto reply = storage::board_agent_tool(&store, port, agent, tool, args);
                                       // A refusal becomes a ConsultError, which the script's
                                       // client sees as a result with isError set; a plain string
                                       // is the tool's answer.
                                       if (auto* refusal = std::get_if<storage::BoardRefusal>(&reply))
                                           return app::ConsultError{refusal->message};
                                       return std::get<std::string>(reply);
                                   });
    }
};

// Sends one raw line to the bridge and reads until the connection ends, so it relies on the bridge
// closing after its reply. End of stream arrives as an error code; taking it in `ec` keeps the
// read from throwing, and a connection closed without a reply gives an empty string.
std::string ask(const std::string& line) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), app::loopback_bridge_consult()->port});
    asio::write(socket, asio::buffer(line));
    std::string data;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(data), ec);
    return data;
}

// Folds the outcome into one comparable string: "(no reply)" for an empty response, the text under
// "error" for a refusal, and "(answer)" when the reply has no such key.
std::string error_of(const std::string& line) {
    const std::string reply = ask(line);
    if (reply.empty()) return "(no reply)";
    return json::parse(reply).value("error", "(answer)");
}

// The tool is one that needs no arguments, so a request whose binding matches its token gets an
// answer and a changed field is the only cause of a refusal.
json request(const std::string& token, const std::string& agent, const std::string& kind, const std::string& card) {
    return {{"token", token}, {"agent", agent}, {"kind", kind}, {"card", card}, {"tool", "quadro_listar"}};
}

// dump() without indentation escapes newlines inside strings, so the one appended here is the only
// newline in the message.
std::string line(const json& value) { return value.dump() + "\n"; }

TEST(CardServers, TheEntryCarriesItsTokenInTheEnvironmentOnly) {
    auto entry = card_mcp_server_entry("inst-1", "board", "w1", "kestrova-quadro", "quadro de tarefas do workspace");
    ASSERT_TRUE(entry);
    const auto& [definition, card] = *entry;
    const std::string token = definition["env"]["KESTROVA_BRIDGE_TOKEN"];
    const std::string script = (app::scripts_dir() / "scripts" / "card-mcp.mjs").string();
    // The whole argument list is compared, order included, so an added argument fails here even if
    // it held the token under another flag.
    EXPECT_EQ(definition["args"],
              (json{script, "--control", "127.0.0.1:" + std::to_string(app::loopback_bridge_consult()->port), "--agent",
                    "inst-1", "--card", "w1", "--kind", "board", "--about", "quadro de tarefas do workspace"}));
    EXPECT_EQ(definition["command"], "node");
    EXPECT_EQ(definition["name"], "kestrova-quadro");
    EXPECT_EQ(definition["timeout"], 180);
    EXPECT_EQ(definition.dump().find("--token"), std::string::npos);
    EXPECT_EQ(card, (json{{"id", "w1"}, {"servers", {"kestrova-quadro"}}}));
    // One token per binding, the same on every launch.
    EXPECT_EQ(app::consult_bindings().token_for({"inst-1", "board", "w1"}), token);
    // The card id is part of the binding: changing only "w1" to "w2" must give a different token.
    EXPECT_NE(app::consult_bindings().token_for({"inst-1", "board", "w2"}), token);
}

TEST(CardServers, TheScriptServesTheBoardToolsThroughTheBridge) {
    BoardTools tools;
    auto entry = card_mcp_server_entry("inst-1", "board", "w1", "kestrova-quadro", "quadro de tarefas do workspace");
    ASSERT_TRUE(entry);
    // The order of the calls matters: the listing must show the card that the first call created,
    // and the move names a card id that does not exist, to get a tool error instead of a bridge
    // refusal.
    const json report = drive_card_server(
        entry->first, json::array({
                          {{"name", "quadro_criar"}, {"arguments", {{"titulo", "Corrigir o login"}}}},
                          {{"name", "quadro_listar"}, {"arguments", json::object()}},
                          {{"name", "quadro_mover"}, {"arguments", {{"card", "x"}, {"coluna", "Feito"}}}},
                      }));
    EXPECT_EQ(report["tools"], (json{"quadro_listar", "quadro_criar", "quadro_mover", "quadro_comentar"}));
    EXPECT_EQ(report["leaked"], json::array());
    const json& results = report["results"];
    const std::string created = results[0]["content"][0]["text"];
    EXPECT_TRUE(created.starts_with("Card criado: ")) << created;
    EXPECT_FALSE(results[0].value("isError", false));
    EXPECT_NE(results[1]["content"][0]["text"].get<std::string>().find("Corrigir o login"), std::string::npos);
    EXPECT_TRUE(results[2]["isError"].get<bool>());
    EXPECT_EQ(results[2]["content"][0]["text"], "Esse card não existe mais.");

    // Reads the store directly instead of trusting the tool's text. The call passed only a title,
    // so the author and the task must have come from the token's agent and the port's callbacks.
    const records::Board board = storage::board_get(tools.store, "w1");
    ASSERT_EQ(board.cards.size(), 1u);
    EXPECT_EQ(board.cards[0].author.agent, "inst-1");
    EXPECT_EQ(board.cards[0].author.name, "Agente Um");
    EXPECT_EQ(board.cards[0].task, "root-1");
}

TEST(CardServers, TheBridgeRefusesWhatItsTokenDoesNotCover) {
    BoardTools tools;
    const std::string token = app::consult_bindings().token_for({"inst-1", "board", "w1"});
    const std::string stale = app::consult_bindings().token_for({"gone", "board", "w1"});
    const std::string unbuilt = app::consult_bindings().token_for({"inst-1", "docker", "c1"});
    // Has to run after the three tokens are issued: it drops the one for "gone" and keeps both of
    // those for "inst-1", which makes `stale` a token that was once valid.
    app::consult_bindings().keep_only({"inst-1"});
    const json ok = request(token, "inst-1", "board", "w1");
    json without_token = ok;
    without_token.erase("token");
    struct Case {
        const char* what;
        std::string line;
        std::string error;
    };
    // Two refusals are told apart. A live token used for another agent, kind, card or a question
    // gives kBridgeNotBound; a token that is absent, dropped or not a binding's gives
    // kBridgeRefused. The non-UTF-8 line is written by hand because dump() throws on invalid
    // UTF-8. The oversized one carries 1,048,576 characters in "args" alone, so the JSON around
    // them takes it past the limit. "docker" has a matching token but no handler registered here.
    const std::vector<Case> cases{
        {"foreign agent", line(request(token, "inst-2", "board", "w1")), kBridgeNotBound},
        {"other card", line(request(token, "inst-1", "board", "w2")), kBridgeNotBound},
        {"other kind", line(request(token, "inst-1", "api", "w1")), kBridgeNotBound},
        {"a question", line(json{{"token", token}, {"agent", "inst-1"}, {"card", "w1"}, {"question", "oi"}}),
         kBridgeNotBound},
        {"missing token", line(without_token), kBridgeRefused},
        {"stale token", line(request(stale, "gone", "board", "w1")), kBridgeRefused},
        {"bridge's own token", line(request(app::loopback_bridge_consult()->token, "inst-1", "board", "w1")),
         kBridgeRefused},
        {"not UTF-8", "{\"token\":\"" + token + "\",\"agent\":\"inst-1\xff\"}\n", kBridgeRefused},
        {"over 1 MiB", line(json{{"token", token}, {"args", std::string(1'048'576, 'x')}}),
         app::bridge_too_large(1'048'576)},
        {"unbuilt kind", line(request(unbuilt, "inst-1", "docker", "c1")), "Card desconhecido."},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.line), c.error) << c.what;
    // None of the refused lines may reach the board's agent lookup. The valid request after them
    // then moves the count to exactly one, which shows that the counter does work and that the
    // refusals did not disturb the binding.
    EXPECT_EQ(tools.handled, 0);
    EXPECT_EQ(error_of(line(ok)), "(answer)");
    EXPECT_EQ(tools.handled, 1);
    // Arguments that are not an object read as missing.
    json odd = ok;
    odd["tool"] = "quadro_criar";
    odd["args"] = "titulo";
    EXPECT_EQ(error_of(line(odd)), "Informe o título.");
}

// An API card's server, as an agent's tool host drives it: the card's tools
// answer through the bridge, the calls land in the card's history and the
// agent's arguments never carry the card's token.
TEST(CardServers, TheScriptServesTheApiToolsThroughTheBridge) {
    testing::ApiStandin server;
    records::AgentConfig agent;
    agent.id = "inst-1";
    agent.name = "Dev";
    records::ApiLink card;
    card.id = "mcp-api";
    card.name = "Pedidos";
    card.base_url = server.url();
    card.auth = {"bearer", "segredo-do-card", "", "", ""};
    card.requests = {{"r1", "Eco", "GET", "/echo", {}, "", ""}};
    agent.apis = {card};
    // Captures `agent` by reference and returns a copy of its current state, so clearing
    // agent.apis later in the test changes what the registered handler sees without registering it
    // again.
    const app::AgentConfigLookup lookup = [&](const std::string& id) -> std::optional<records::AgentConfig> {
        if (id != agent.id) return std::nullopt;
        return agent;
    };
    app::consult_kind_register(
        "api", [lookup](const std::string& instance, const std::string& card_id, const std::string& tool,
                        const json& args) { return api_card_tool(lookup, instance, card_id, tool, args); });

    auto entry = card_mcp_server_entry("inst-1", "api", "mcp-api", "kestrova-api-pedidos", "API \"Pedidos\"");
    ASSERT_TRUE(entry);
    // One call per outcome: a listing, a saved request found as "eco" although it was stored as
    // "Eco", and a POST that the read-only card must refuse.
    const json report =
        drive_card_server(entry->first, json::array({
                                            {{"name", "api_listar"}, {"arguments", json::object()}},
                                            {{"name", "api_requisitar"}, {"arguments", {{"salva", "eco"}}}},
                                            {{"name", "api_requisitar"}, {"arguments", {{"metodo", "POST"}}}},
                                        }));
    EXPECT_EQ(report["tools"], (json{"api_listar", "api_requisitar"}));
    const json& results = report["results"];
    EXPECT_EQ(results[0]["content"][0]["text"],
              "API \"Pedidos\" em " + server.url() +
                  " (somente leitura: GET, HEAD e OPTIONS).\nRequisições salvas (use api_requisitar com "
                  "salva=\"nome\"; os campos que você passar substituem os da salva):\n- Eco: GET /echo");
    const std::string digest = results[1]["content"][0]["text"];
    EXPECT_TRUE(digest.starts_with("HTTP 200 OK · ")) << digest;
    EXPECT_NE(digest.find("Bearer segredo-do-card"), std::string::npos);  // the stand-in echoes what it got
    EXPECT_TRUE(results[2]["isError"].get<bool>());
    EXPECT_TRUE(results[2]["content"][0]["text"].get<std::string>().find("somente leitura") != std::string::npos);
    // Three calls leave one history entry: neither the listing nor the refused POST is logged. The
    // entry's source is the agent's name, not its id.
    const auto entries = api_call_log_get("mcp-api");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, "Dev");

    // A card no longer linked answers so.
    agent.apis.clear();
    // The entry can still be built for an unlinked card, since the link is checked when a tool is
    // called. The server therefore starts and the refusal comes back as the call's text.
    auto stale = card_mcp_server_entry("inst-1", "api", "mcp-api", "kestrova-api-pedidos", "API");
    const json gone =
        drive_card_server(stale->first, json::array({{{"name", "api_listar"}, {"arguments", json::object()}}}));
    EXPECT_EQ(gone["results"][0]["content"][0]["text"], "Este card de API não está mais ligado a você.");
}

}  // namespace
}  // namespace kestrova::data_cards
