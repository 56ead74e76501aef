/*
 * Turns cards read by a sub-agent into MCP server definitions and follows a question from such a
 * server to the registered handler. consult_mcp_server_entry puts a token in a definition's
 * environment, and consult_bindings leads from that token back to the agent, kind and card it
 * stands for. The wording tests need no bridge, while the later ones read the port of the running
 * loopback bridge. The final test first drives a definition through an MCP client script, then
 * writes to the bridge's socket itself to try tokens that do not fit the request.
 */
#include "data_cards/consult_servers.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "app/bridges/bridge_request.hpp"
#include "app/bridges/consult_bindings.hpp"
#include "app/bridges/consult_bridge.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "app/scripts_dir.hpp"
#include "tests/data_cards/mcp_client.hpp"

// The consultation servers an agent's adapter starts for the cards its
// sub-agents read, and scripts/consult-mcp.mjs over the real consult bridge.
namespace kestrova::data_cards {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using records::ConsultKind;
using records::SubAgentCard;

// The label is built from the kind's number, so cards of different kinds differ in their about
// text, while two of the same kind share a label and are told apart by id.
SubAgentCard card(std::string id, ConsultKind kind, std::string detail = "") {
    return {std::move(id), "t-" + std::to_string(static_cast<int>(kind)), std::move(detail), "codex", "gpt-5", "high",
            kind};
}

TEST(ConsultServers, ToolsLabelsAndAboutTexts) {
    // The match is exact and case-sensitive: "claude" is an AI tool, "Claude" is not, and neither
    // is an empty name.
    for (const auto& [tool, ai] : std::vector<std::pair<const char*, bool>>{{"claude", true},
                                                                            {"codex", true},
                                                                            {"cursor", true},
                                                                            {"opencode", true},
                                                                            {"Claude", false},
                                                                            {"shell", false},
                                                                            {"", false}})
        EXPECT_EQ(is_ai_tool(tool), ai) << tool;
    // An empty model reads as "modelo padrão", and an empty effort leaves out its separator as
    // well. A cursor card is labelled Claude too, so the label alone does not tell which tool
    // runs.
    EXPECT_EQ(subagent_label({"claude", "", ""}), "Claude · modelo padrão");
    EXPECT_EQ(subagent_label({"cursor", "auto", ""}), "Claude · auto");
    EXPECT_EQ(subagent_label({"codex", "gpt-5", "high"}), "Codex · gpt-5 · high");
    EXPECT_EQ(subagent_label({"opencode", "zen/x", ""}), "OpenCode · zen/x");
    // The detail is trimmed before it follows the dash: " pedidos \n" becomes "pedidos". In the
    // next case " \t" trims to nothing, and the dash goes with it.
    EXPECT_EQ(subagent_card_about({"d1", "\"vendas\" (somente leitura · PRODUÇÃO)", " pedidos \n", "claude", "haiku",
                                   "", ConsultKind::database}),
              "Banco: \"vendas\" (somente leitura · PRODUÇÃO) — pedidos (lido por um sub-agente: Claude · haiku)");
    EXPECT_EQ(subagent_card_about({"memory", "ws/proj", " \t", "codex", "", "", ConsultKind::memory}),
              "Memória: ws/proj (lido por um sub-agente: Codex · modelo padrão)");
    // With no cards the prompt is empty, without even the heading, so an agent with no sub-agent
    // cards is not told about a tool it lacks.
    EXPECT_EQ(subagent_cards_prompt({}), "");
    EXPECT_EQ(
        subagent_cards_prompt({{"f1", "/docs", "", "claude", "", "", ConsultKind::folder},
                               {"memory", "ws/proj", "acesso de leitura", "claude", "", "", ConsultKind::memory}}),
        "CARDS LIDOS POR SUB-AGENTES (ligados pelo Kestrova)\n"
        "- Arquivos: /docs (lido por um sub-agente: Claude · modelo padrão)\n"
        "- Memória: ws/proj — acesso de leitura (lido por um sub-agente: Claude · modelo padrão)\n"
        "Você não acessa esses cards diretamente: use a ferramenta consultar_* do card. Ela roda outro agente, "
        "mais barato, que lê o card e devolve só a resposta. Consulte só quando a tarefa tiver relação com o "
        "card. Faça uma pergunta objetiva e completa por chamada (o sub-agente não lembra das anteriores), "
        "dizendo o que precisa de volta: trechos com caminho e linha, colunas, linhas de resultado, páginas. Não "
        "peça o conteúdo inteiro.");
}

TEST(ConsultServers, OneServerPerCardNumberedByKindWithItsTokenInTheEnvironment) {
    // The two database cards have a folder between them, which shows that numbering counts per
    // kind and not by place in the list or by neighbours.
    const std::vector<SubAgentCard> cards{card("d1", ConsultKind::database), card("f1", ConsultKind::folder),
                                          card("d2", ConsultKind::database), card("memory", ConsultKind::memory)};
    const auto servers = consult_mcp_server_entry("inst-1", cards);
    ASSERT_EQ(servers.size(), 4u);
    std::vector<std::string> names;
    for (const auto& [definition, entry] : servers) {
        names.push_back(definition["name"]);
        // The id is compared with itself, so its value stays free. What is fixed is that the entry
        // has no other keys and that its server list holds exactly this definition's name.
        EXPECT_EQ(entry, (json{{"id", entry["id"]}, {"servers", {definition["name"]}}}));
        EXPECT_EQ(definition["timeout"], 630);
        EXPECT_EQ(definition["command"], "node");
    }
    // Servers keep the order of the cards. The first of a kind has no suffix and the second gets
    // "-2": d1 is kestrova-banco, d2 is kestrova-banco-2.
    EXPECT_EQ(names, (std::vector<std::string>{"kestrova-banco", "kestrova-arquivos", "kestrova-banco-2",
                                               "kestrova-memoria"}));
    // Index 2 is card d2, the second database, where a mix-up with d1's id, about text or binding
    // would show.
    const auto& [definition, entry] = servers[2];
    // The whole argument list is compared, so a token added to the command line would fail here;
    // it belongs in the environment. The tool is still consultar_banco without a number, since the
    // server's name already tells d1 and d2 apart.
    EXPECT_EQ(definition["args"],
              (json{(app::scripts_dir() / "scripts" / "consult-mcp.mjs").string(), "--control",
                    "127.0.0.1:" + std::to_string(app::loopback_bridge_consult()->port), "--agent", "inst-1", "--card",
                    "d2", "--tool", "consultar_banco", "--about", subagent_card_about(cards[2])}));
    // Looking the token up gives back the agent, the kind "consult" and the card.
    const auto binding = app::consult_bindings().find(definition["env"]["KESTROVA_BRIDGE_TOKEN"]);
    ASSERT_TRUE(binding);
    EXPECT_EQ(*binding, (app::ConsultBinding{"inst-1", "consult", "d2"}));
    EXPECT_TRUE(consult_mcp_server_entry("inst-1", {}).empty());
}

// Sends one request straight to the bridge, without the script, so a test can combine a token with
// fields the script would not send. Connecting and writing throw on failure.
std::string ask(const json& request) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), app::loopback_bridge_consult()->port});
    // dump() without an indent escapes line breaks inside strings, so the request is a single line
    // and the added newline marks its end.
    asio::write(socket, asio::buffer(request.dump() + "\n"));
    std::string data;
    boost::system::error_code ec;
    // This read goes on until the connection ends, so ask() returns once the bridge closes it. The
    // end of the stream arrives as an error in ec; the overload without ec would throw there and
    // lose the reply.
    asio::read(socket, asio::dynamic_buffer(data), ec);
    return data;
}

// The question reaches the handler as the instance and card the token was made
// for, trimmed; a token of another kind cannot ask, nor this one call a tool.
TEST(ConsultServers, TheScriptAsksTheBridgeAsItsBinding) {
    // The echo joins its three arguments with bars, so one string shows which agent, card and
    // question the bridge passed on. It has to be registered before the client makes its calls.
    app::consult_question_register([](const std::string& agent, const std::string& card, const std::string& question) {
        return app::CardToolReply(agent + "|" + card + "|" + question);
    });
    const auto servers = consult_mcp_server_entry("inst-1", {card("d1", ConsultKind::database)});
    ASSERT_EQ(servers.size(), 1u);
    const json& entry = servers[0].first;
    // Two calls go to the same tool: one question padded with spaces and a line break, and one
    // made of blanks alone.
    const json report = kestrova::testing::run_mcp_client(
        "card_mcp_client.mjs", {{"entry", entry},
                                {"calls",
                                 {{{"name", "consultar_banco"}, {"arguments", {{"pergunta", "  quantas vendas?\n"}}}},
                                  {{"name", "consultar_banco"}, {"arguments", {{"pergunta", " \t"}}}}}}});
    EXPECT_EQ(report["tools"], json({"consultar_banco"}));
    EXPECT_EQ(report["leaked"], json::array());
    EXPECT_EQ(report["results"][0]["content"][0]["text"], "inst-1|d1|quantas vendas?");
    // A successful result may leave isError out, so a missing key counts as false.
    EXPECT_NE(report["results"][0].value("isError", false), true);
    // Had the blank question reached the handler, the text would begin with "inst-1|d1|". The
    // fixed message shows that it was answered earlier.
    EXPECT_EQ(report["results"][1]["content"][0]["text"], "Escreva a pergunta para o sub-agente.");
    EXPECT_EQ(report["results"][1]["isError"], true);

    const std::string consult_token = entry["env"]["KESTROVA_BRIDGE_TOKEN"];
    // This binding differs from the consult one in its kind alone, so a refusal below cannot come
    // from the agent or the card.
    const std::string api_token = app::consult_bindings().token_for({"inst-1", "api", "d1"});
    const std::string refused = "{\"error\":\"" + std::string(app::kBridgeNotBound) + "\"}\n";
    // Agent and card fit the token here; the requested kind "api" does not, and that is enough for
    // a refusal.
    EXPECT_EQ(ask({{"token", consult_token}, {"kind", "api"}, {"agent", "inst-1"}, {"card", "d1"}, {"tool", "x"}}),
              refused);
    EXPECT_EQ(ask({{"token", api_token}, {"agent", "inst-1"}, {"card", "d1"}, {"question", "oi"}}), refused);
    // The token does not override the agent named in the request: the two must agree, and "outra"
    // is not the instance it was made for.
    EXPECT_EQ(ask({{"token", consult_token}, {"agent", "outra"}, {"card", "d1"}, {"question", "oi"}}), refused);
}

}  // namespace
}  // namespace kestrova::data_cards
