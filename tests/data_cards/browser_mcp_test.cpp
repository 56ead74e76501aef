#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/scripts_dir.hpp"
#include "data_cards/browser_endpoint_service.hpp"
#include "data_cards/browser_registry.hpp"
#include "data_cards/browser_servers.hpp"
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

TEST(BrowserMcp, AnAgentDrivesTheCardsBrowserBesideThePage) {
    TempHome home;
    browser_frontend();
    browser_bridge_service_register();
    browser_launch_settings_set({{"/usr/bin/chromium"}});
    const fs::path page = home.root() / "page.html";
    std::ofstream(page) << "<title>Cadastro</title><label>Nome <input></label>"
                           "<button onclick=\"document.querySelector('p').textContent='Enviado!'\">Enviar</button>"
                           "<p>Aguardando</p>";

    // The page's client is on first; the tool server's browser start finds it running.
    const auto endpoint = browser_launch("web-1", "about:blank");
    DevtoolsClient page_client(endpoint.ws);
    const auto servers = browser_adapter_servers("inst-1", {{"web-1", "Web", "", ""}});
    ASSERT_EQ(servers.size(), 1U);
    const json report = drive(servers[0].first, "file://" + page.string());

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
    for (const auto& target : reply["result"]["targetInfos"]) sees_page |= target["title"] == "Cadastro";
    EXPECT_TRUE(sees_page);

    browsers_stop_all();
    browser_launch_settings_set({});
}

}  // namespace
}  // namespace kestrova::data_cards
