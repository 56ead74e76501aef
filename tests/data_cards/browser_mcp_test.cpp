#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/scripts_dir.hpp"
#include "base/base64.hpp"
#include "data_cards/browser_endpoint_service.hpp"
#include "data_cards/browser_registry.hpp"
#include "data_cards/browser_servers.hpp"
#include "tests/data_cards/api_standin.hpp"
#include "tests/data_cards/browser_test_support.hpp"
#include "tests/data_cards/devtools_client.hpp"
#include "tests/data_cards/mcp_client.hpp"
#include "tests/platform/temp_home.hpp"

// scripts/browser-mcp.mjs as an agent's tool host starts it, over the real
// browser bridge, driving Debian's Chromium through the relay, while the
// page's own DevTools client shares that browser.
namespace kestrova::data_cards {
namespace {

using namespace testing;
namespace fs = std::filesystem;

json drive(const json& entry, const std::string& page) {
    return kestrova::testing::run_mcp_client("browser_mcp_client.mjs", {{"entry", entry}, {"page", page}});
}

// The address at which the stand-in serves `html` as a page.
std::string page_at(const ApiStandin& server, const std::string& html) {
    std::string encoded = base64_encode({reinterpret_cast<const std::uint8_t*>(html.data()), html.size()});
    std::string query;
    // Base64 uses three characters that mean something in a URL query: a plus may be decoded as a
    // space, and slash and equals are reserved. So "a+b=" goes out as "a%2Bb%3D", while letters
    // and digits pass unchanged.
    for (const char c : encoded) query += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
    return server.url() + "/raw?type=text/html&b64=" + query;
}

// The texts of a driven server's answers, "ERRO: " before a refusal.
std::vector<std::string> answers_of(const json& report) {
    std::vector<std::string> texts;
    // A result without "isError" counts as a success. The texts keep the order of the results,
    // which lets a test match answer n to call n, and they come from the first content item of
    // each result.
    for (const auto& result : report["results"])
        texts.push_back((result.value("isError", false) ? "ERRO: " : "") +
                        result["content"][0]["text"].get<std::string>());
    return texts;
}

// Checks the sharing from both sides: the agent's tools work on a browser that is already running,
// and the page's client can see the agent's tab without receiving its messages.
TEST(BrowserMcp, AnAgentDrivesTheCardsBrowserBesideThePage) {
    TempHome home;
    browser_frontend();
    browser_links().set({{"inst-1", {"web-1"}}});
    browser_bridge_serving();
    browser_launch_settings_set({{"/usr/bin/chromium"}});
    const ApiStandin site;
    const std::string page = page_at(
        site,
        "<title>Cadastro</title><label>Nome <input></label>"
        "<button onclick=\"document.querySelector('p').textContent='Enviado!'\">Enviar</button><p>Aguardando</p>");

    // The page's client is on first; the tool server's browser start finds it running.
    const auto endpoint = browser_launch("web-1", "about:blank");
    // Connected before the agent's calls begin, so a message that leaked from the agent's session
    // would already be waiting here when the reply to id 99 is read.
    DevtoolsClient page_client(endpoint.ws);
    const auto servers = browser_adapter_servers("inst-1", {{"web-1", "Web", "", ""}});
    ASSERT_EQ(servers.size(), 1U);
    const json report = drive(servers[0].first, page);

    // JSON arrays compare by order as well as content, so adding, removing or reordering a tool
    // needs a change here.
    EXPECT_EQ(report["tools"], (json{"browser_navigate", "browser_snapshot", "browser_click", "browser_type",
                                     "browser_press_key", "browser_take_screenshot", "browser_tabs", "browser_wait_for",
                                     "browser_close", "browser_install"}));
    EXPECT_NE(report["navigate"]["text"].get<std::string>().find("Título: Cadastro"), std::string::npos);
    EXPECT_NE(report["before"]["text"].get<std::string>().find("Aguardando"), std::string::npos);
    EXPECT_FALSE(report["click"]["error"].get<bool>()) << report["click"];
    EXPECT_NE(report["after"]["text"].get<std::string>().find("Enviado!"), std::string::npos) << report["after"];
    EXPECT_FALSE(report["type"]["error"].get<bool>()) << report["type"];
    EXPECT_NE(report["typed"]["text"].get<std::string>().find("Ana"), std::string::npos) << report["typed"];
    const std::string shot = report["screenshot"]["text"];
    const std::string output = (home.data() / "Kestrova" / "browser" / "output").string();
    ASSERT_TRUE(shot.starts_with("Captura salva em " + output)) << shot;
    // The path is taken from the output folder to the end of the answer, so nothing may follow the
    // file name in that text. file_size throws when no such file exists, which fails the test too.
    EXPECT_TRUE(fs::file_size(shot.substr(shot.find(output))) > 0);
    EXPECT_NE(report["tabs"]["text"].get<std::string>().find("(atual): Cadastro"), std::string::npos);
    EXPECT_TRUE(report["install"]["error"].get<bool>());
    EXPECT_TRUE(report["badRef"]["error"].get<bool>());
    // A ref the last snapshot did not show is refused at once, not after the click's wait.
    EXPECT_EQ(report["unknownRef"]["text"],
              "O ref e999 não está no último browser_snapshot desta aba. Tire um novo snapshot e use um ref dele.");
    EXPECT_TRUE(report["scriptUrl"]["error"].get<bool>());
    EXPECT_NE(report["scriptUrl"]["text"].get<std::string>().find("\"url\""), std::string::npos);
    EXPECT_EQ(report["leaked"], json::array());

    // Nothing of the agent's session reached the page's: its next message is its own reply.
    const json reply = page_client.next_after_send({{"id", 99}, {"method", "Target.getTargets"}});
    EXPECT_EQ(reply["id"], 99);
    bool sees_page = false;
    // Finding the agent's page title in the page client's own target list shows that both are
    // connected to one browser.
    for (const auto& target : reply["result"]["targetInfos"]) sees_page |= target["title"] == "Cadastro";
    EXPECT_TRUE(sees_page);

    browsers_stop_all();
    browser_launch_settings_set({});
}

// What an MCP client meets when things go wrong: a Portuguese lead with what
// to do before the driver's own English, a local file refused, and a closed
// browser opened again by the next call.
TEST(BrowserMcp, FailuresLeadInPortugueseAndTheCallAfterACloseOpensTheBrowserAgain) {
    TempHome home;
    browser_frontend();
    browser_links().set({{"inst-1", {"web-2"}}});
    browser_bridge_serving();
    browser_launch_settings_set({{"/usr/bin/chromium"}});
    const ApiStandin site;
    const std::string page = page_at(site, "<title>Loja</title><p>Ofertas</p>");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // browser is asked for the file. The same word is searched for in the refusals below.
    std::ofstream(home.root() / "segredo.txt") << "senha";
    const auto servers = browser_adapter_servers("inst-1", {{"web-2", "Web", "", ""}});
    ASSERT_EQ(servers.size(), 1U);
    using kestrova::testing::tool_call;
    // No browser was launched by the test itself here, so the first navigation also covers the
    // start that the tool server requests.
    const auto answers = answers_of(kestrova::testing::drive_card_server(
        servers[0].first,
        json::array({
            tool_call("browser_navigate", {{"url", page}}),
            tool_call("browser_press_key", {{"key", "Teclamagica"}}),
            tool_call("browser_navigate", {{"url", "http://127.0.0.1:2/"}}),
            tool_call("browser_navigate", {{"url", "file://" + (home.root() / "segredo.txt").string()}}),
            tool_call("browser_tabs", {{"action", "new"}, {"url", "FILE:///etc/passwd"}}),
            tool_call("browser_close"),
            tool_call("browser_navigate", {{"url", page}}),
            tool_call("browser_snapshot"),
        })));
    ASSERT_EQ(answers.size(), 8U);
    EXPECT_TRUE(answers[0].starts_with("Página: " + page + "\nTítulo: Loja")) << answers[0];
    EXPECT_TRUE(answers[1].starts_with("ERRO: A tecla \"Teclamagica\" não existe. Use nomes como Enter, Tab"))
        << answers[1];
    EXPECT_TRUE(
        answers[2].starts_with("ERRO: O navegador não conseguiu abrir o endereço (net::ERR_CONNECTION_REFUSED). "
                               "Confira se o endereço está certo e se o servidor dele está no ar."))
        << answers[2];
    for (const auto& failure : {answers[1], answers[2]})
        EXPECT_NE(failure.find("\n\nDetalhe do Playwright (em inglês): "), std::string::npos) << failure;
    // Two routes to a local file are tried, a navigation and a new tab, the second with its scheme
    // in capitals, so a case-sensitive check for "file:" would not pass.
    for (const auto& local : {answers[3], answers[4]}) {
        EXPECT_TRUE(local.starts_with("ERRO: O navegador do card não abre arquivos locais (file://)")) << local;
        EXPECT_EQ(local.find("senha"), std::string::npos);
    }
    EXPECT_EQ(answers[5], "Navegador fechado.");
    // The browser was closed by the call before, so getting the opening text of answer 0 again
    // shows that a navigation brings it back.
    EXPECT_TRUE(answers[6].starts_with("Página: " + page + "\nTítulo: Loja")) << answers[6];
    EXPECT_NE(answers[7].find("Ofertas"), std::string::npos) << answers[7];

    browsers_stop_all();
    browser_launch_settings_set({});
}

}  // namespace
}  // namespace kestrova::data_cards
