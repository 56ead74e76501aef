/*
 * Runs an agent's API tool calls against a loopback server and compares the exact text the agent
 * would read. The fixture holds one agent with one card and two saved requests, and its lookup
 * reads that agent at call time, so a test edits the card and simply calls again. Calls that reach
 * /echo carry the received request back as JSON inside the answer, which shows what was really
 * sent. The digest and server-name tests need no server: they work on responses and cards built by
 * hand.
 */
#include "data_cards/api_card_tool.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_cards/api_history.hpp"
#include "data_cards/api_request.hpp"
#include "data_cards/api_servers.hpp"
#include "tests/data_cards/api_standin.hpp"

// The agent's API tools and the names and block of its API servers.
namespace kestrova::data_cards {
namespace {

using nlohmann::json;
using records::AgentConfig;
using records::ApiLink;

ApiLink card(const std::string& id, const std::string& name, const std::string& base) {
    ApiLink out;
    out.id = id;
    out.name = name;
    out.base_url = base;
    return out;
}

// Flattens both outcomes into one string. The "erro: " prefix is added here, not by the tool, so
// that a refusal can't be mistaken for an answer.
std::string answer_of(const app::CardToolReply& reply) {
    return std::holds_alternative<std::string>(reply) ? std::get<std::string>(reply)
                                                      : "erro: " + std::get<app::ConsultError>(reply).text;
}

struct ApiToolTest : ::testing::Test {
    testing::ApiStandin server;
    AgentConfig agent;
    // Returns a copy of the fixture's agent as it is at that moment, so edits a test makes between
    // two calls take effect. An id other than the agent's gives nullopt, which the tool reports as
    // an instance not found.
    app::AgentConfigLookup lookup = [this](const std::string& id) -> std::optional<AgentConfig> {
        if (id != agent.id) return std::nullopt;
        return agent;
    };

    ApiToolTest() {
        agent.id = "inst-1";
        agent.name = "Dev";
        // The listing is expected to show the name, the description and the saved request's note
        // without the spaces that pad them here.
        ApiLink api = card("tool-1", " Pedidos ", server.url());
        api.description = " API local ";
        // The first request has an empty method, which is listed and sent as GET; the second has
        // "post", which is listed as POST.
        api.requests = {{"r1", "Listar abertos", "", "/echo/abertos", {{"X-Saved", "1", true}}, "", " os abertos "},
                        {"r2", "Criar", "post", "/echo", {}, R"({"item":1})", ""}};
        agent.apis = {api};
    }
    std::string call(const std::string& tool, const json& args, const std::string& card_id = "tool-1") {
        return answer_of(api_card_tool(lookup, "inst-1", card_id, tool, args));
    }
    // The request the stand-in echoed in the answer's body.
    json echoed(const std::string& answer) { return json::parse(answer.substr(answer.find("\n\n") + 2)); }
};

TEST_F(ApiToolTest, ListsTheCardAndItsSavedRequests) {
    EXPECT_EQ(call("api_listar", nullptr),
              "API \"Pedidos\" em " + server.url() +
                  " (somente leitura: GET, HEAD e OPTIONS).\nAPI local\n"
                  "Requisições salvas (use api_requisitar com salva=\"nome\"; os campos que você passar substituem "
                  "os da salva):\n"
                  "- Listar abertos: GET /echo/abertos — os abertos\n"
                  "- Criar: POST /echo\n  corpo: {\"item\":1}");
    agent.apis[0].requests.clear();
    agent.apis[0].write = true;
    agent.apis[0].production = true;
    // A base that isn't http or https is listed as an empty address, which leaves the two spaces
    // after "em" in the expected text.
    agent.apis[0].base_url = "ftp://x";
    EXPECT_EQ(call("api_listar", json::array()),
              "API \"Pedidos\" em  (leitura e escrita · PRODUÇÃO).\nAPI local\n"
              "Nenhuma requisição salva. Use api_requisitar com metodo e caminho.");
}

TEST_F(ApiToolTest, BuildsTheCallFromTheArgumentsAndASavedRequest) {
    // The card must allow writing, since the calls below use POST and PUT.
    agent.apis[0].write = true;
    // The saved request is found by name whatever its case, and the method passed along is
    // trimmed, upper-cased and put in place of the saved GET.
    const json saved = echoed(call("api_requisitar", {{"salva", "listar ABERTOS"}, {"metodo", " post "}}));
    EXPECT_EQ(saved["method"], "POST");
    EXPECT_EQ(saved["url"], "/echo/abertos");
    const json args = {{"metodo", "put"},
                       {"caminho", " /echo "},
                       {"query", {{"b", "x y"}, {"a", 1}}},
                       {"headers", {{"X-N", 2}}},
                       {"corpo", {{"k", true}}}};
    const json built = echoed(call("api_requisitar", args));
    // nlohmann::json keeps object keys sorted, so a comes before b although b was written first.
    // The number 1 becomes text and the space becomes %20.
    EXPECT_EQ(built["url"], "/echo?a=1&b=x%20y");
    EXPECT_EQ(built["body"], R"({"k":true})");
    EXPECT_NE(std::find(built["headers"].begin(), built["headers"].end(), "X-N"), built["headers"].end());
    // Arguments of other types read as absent: the saved request's path stays.
    EXPECT_EQ(echoed(call("api_requisitar", {{"salva", "r1"}, {"caminho", 5}, {"query", "a=1"}}))["url"],
              "/echo/abertos");
    // Spaces are still a string, so unlike the number above they replace the saved path. The call
    // then goes to the base URL itself, which answers 404.
    EXPECT_TRUE(call("api_requisitar", {{"salva", "r1"}, {"caminho", "   "}}).starts_with("HTTP 404"));
    // A path that already has a query gets the extra parameters after "&", not after a second "?".
    EXPECT_EQ(echoed(call("api_requisitar", {{"caminho", "/echo?p=2"}, {"query", {{"a", 1}}}}))["url"],
              "/echo?p=2&a=1");
    EXPECT_EQ(call("api_requisitar", {{"salva", "Nada"}}),
              "erro: Não há requisição salva chamada \"Nada\". Use api_listar para ver as salvas.");
}

TEST_F(ApiToolTest, RefusalsSendAndRecordNothing) {
    // The call log outlives a single test and other tests here use the same card id, so it is
    // emptied first; otherwise the zero count below would prove nothing.
    api_history_clear_card("tool-1");
    EXPECT_EQ(call("api_requisitar", {{"metodo", "delete"}, {"caminho", "/echo"}}),
              "erro: A API \"Pedidos\" está como somente leitura para os agentes: DELETE não é permitido. Se a tarefa "
              "precisa disso, peça ao usuário para liberar a escrita no card.");
    EXPECT_EQ(call("api_listar", nullptr, "other"), "erro: Este card de API não está mais ligado a você.");
    // The card is looked up before the tool's name is judged: with both wrong the answer is about
    // the card, and with a valid card it is about the tool.
    EXPECT_EQ(call("api_apagar", nullptr, "other"), "erro: Este card de API não está mais ligado a você.");
    EXPECT_EQ(call("api_apagar", nullptr), "erro: Ferramenta desconhecida: api_apagar");
    EXPECT_EQ(answer_of(api_card_tool(lookup, "ghost", "tool-1", "api_listar", nullptr)),
              "erro: Instância não encontrada.");
    EXPECT_EQ(api_call_log_get("tool-1").size(), 0u);

    // OPTIONS counts as reading, so a card without write access lets it through. It is the first
    // call here to be sent, and it is logged under the agent's name.
    EXPECT_TRUE(call("api_requisitar", {{"metodo", " options "}, {"caminho", "/echo"}}).starts_with("HTTP 200 OK"));
    const auto entries = api_call_log_get("tool-1");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, "Dev");
    EXPECT_TRUE(entries[0].agent);
    // Not a method at all: refused as such, not as a write.
    EXPECT_EQ(call("api_requisitar", {{"metodo", "FOO"}, {"caminho", "/echo"}}), "erro: Método não suportado: FOO");
}

TEST(ApiDigest, ShowsTheStatusAFewHeadersAndACutBody) {
    records::ApiResponse response;
    response.status = 404;
    response.status_text = "";
    response.ms = 7;
    response.size = 1536;
    // The digest shows two of these three headers: set-cookie is left out, and Location is
    // recognised whatever its case.
    response.headers = {{"content-type", "text/plain", true}, {"set-cookie", "a", true}, {"Location", "/x", true}};
    // 1,536 bytes are 1.5 times 1,024, hence 1.5 KB. The empty status text leaves two spaces after
    // 404.
    EXPECT_EQ(api_response_digest(response),
              "HTTP 404  · 7 ms · 1.5 KB\ncontent-type: text/plain\nLocation: /x\n\n(sem corpo)");
    response.headers.clear();
    response.body = std::string(30'000, 'a');
    response.size = 1'048'576;
    const std::string cut = api_response_digest(response);
    // The digest keeps 20,000 of the body's 30,000 characters and adds the cut notice even though
    // the response isn't marked as truncated.
    EXPECT_TRUE(cut.starts_with("HTTP 404  · 7 ms · 1.0 MB\n\n" + std::string(20'000, 'a') + "\n[… resposta cortada"));
    response.body = "ok";
    // One byte below 1,024 is still shown in bytes. The body is short, so here the notice comes
    // from the truncated flag alone.
    response.size = 1023;
    response.truncated = true;
    EXPECT_EQ(api_response_digest(response),
              "HTTP 404  · 7 ms · 1023 B\n\nok\n[… resposta cortada; peça menos dados, por exemplo com paginação ou "
              "filtros …]");
    // A body read up to the limit was larger than what was read.
    response.size = kApiBodyReadLimit;
    EXPECT_TRUE(api_response_digest(response).starts_with("HTTP 404  · 7 ms · mais de 2.0 MB\n"))
        << api_response_digest(response);
}

TEST(ApiServers, NamesAndBlockFollowTheListedCards) {
    ApiLink a = card("a", "Pagamentos", "localhost:3000/");
    ApiLink b = card("b", "Pagamentos", "https://x.test");
    b.write = false;
    b.production = true;
    ApiLink c = card("c", "Loja Online: pedidos!", "https://y.test");
    c.write = true;
    c.description = "  ";
    const std::vector<ApiLink> cards = {a,
                                        b,
                                        c,
                                        card("d.x", "Ok", "https://z.test"),
                                        card("e", "", "ftp://files"),
                                        card("f", "Ação", "https://w.test"),
                                        card("g", "?!", "https://v.test")};
    std::vector<std::string> names;
    for (const auto& [name, api] : api_card_server_names(cards)) names.push_back(name);
    // Seven cards give five names, in card order: d.x and e get none. A repeated name gets "-2",
    // each run of characters outside ASCII letters and digits becomes one hyphen (Ação gives a-o),
    // and a name with nothing left, such as ?!, falls back to "api".
    EXPECT_EQ(names,
              (std::vector<std::string>{"kestrova-api-pagamentos", "kestrova-api-pagamentos-2",
                                        "kestrova-api-loja-online-pedidos", "kestrova-api-a-o", "kestrova-api-api"}));
    EXPECT_EQ(api_server_slug(std::string(40, 'a')), std::string(24, 'a'));
    const std::string block = apis_prompt(cards);
    EXPECT_NE(block.find("\n- Pagamentos: http://localhost:3000 (somente leitura) · servidor kestrova-api-pagamentos"),
              std::string::npos);
    EXPECT_NE(block.find("\n- Pagamentos: https://x.test (somente leitura · PRODUÇÃO) · servidor "
                         "kestrova-api-pagamentos-2"),
              std::string::npos);
    EXPECT_TRUE(block.ends_with("\n- ?!: https://v.test (somente leitura) · servidor kestrova-api-api"));
    // No card has a description other than spaces, and a blank one must not leave a dangling dash
    // in the block.
    EXPECT_EQ(block.find("—"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::data_cards
