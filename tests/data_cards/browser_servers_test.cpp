/*
 * Checks what an agent receives for its linked browser cards (server names, start entries,
 * terminal config files and prompt text) and how the bridge answers the requests those servers
 * send. The first tests work on a fixed card list and start no browser. The fixture tests talk to
 * the bridge over a real loopback socket, where the token, the card id and the current links
 * decide whether a browser is started or found. Links, launch settings and the event list are
 * shared across tests, so events are counted from a starting size.
 */
#include "data_cards/browser_servers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "app/bridges/bridge_handover.hpp"
#include "app/bridges/bridge_request.hpp"
#include "app/bridges/consult_bindings.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "app/scripts_dir.hpp"
#include "data_cards/browser_endpoint_service.hpp"
#include "data_cards/browser_prompt.hpp"
#include "data_cards/browser_registry.hpp"
#include "tests/data_cards/browser_test_support.hpp"
#include "tests/platform/temp_home.hpp"

// What an agent is handed about its browser cards, and the bridge its
// browser tool servers ask.
namespace kestrova::data_cards {
namespace {

using namespace testing;
namespace asio = boost::asio;
using records::BrowserLink;

// Sends raw bytes as one request and returns the whole reply, line break included. Taking text
// instead of JSON lets the tests send malformed lines.
std::string bridge_reply(const std::string& line) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), app::loopback_bridge_browser()->port});
    asio::write(socket, asio::buffer(line));
    socket.shutdown(asio::ip::tcp::socket::shutdown_send);  // the stream ends with the request
    std::string data;
    boost::system::error_code ec;
    // Reads until the bridge closes the connection. That end of stream is reported as an error, so
    // ec receives it in place of an exception, and the data gathered so far is returned.
    asio::read(socket, asio::dynamic_buffer(data), ec);
    return data;
}

// A token belongs to the combination of instance, kind and card. Asking again for the same three
// gives the same token, which is what lets the tests compare it with the one in a server entry.
std::string token_of(const std::string& instance, const std::string& card) {
    return app::consult_bindings().token_for({instance, "browser", card});
}

std::string request(const std::string& token, const std::string& id, const std::string& url = "") {
    return json{{"token", token}, {"id", id}, {"url", url}}.dump() + "\n";
}

// The first card has spaces to trim around its fields, the second an id made invalid by its space,
// and the third a blank name and no start page.
const std::vector<BrowserLink> kCards{
    {"b1", " Loja ", " localhost:3000 ", " a vitrine "},
    {"b 2", "Inválido", "", ""},
    {"b3", "  ", "", ""},
};

TEST(BrowserServers, CardsWithValidIdsGetNumberedServers) {
    const auto servers = browser_card_server_names(kCards);
    ASSERT_EQ(servers.size(), 2U);
    EXPECT_EQ(servers[0].name, "kestrova-browser");
    EXPECT_EQ(servers[0].card.id, "b1");
    // Numbers count the cards that get a server, not list positions: b3 is third in the list but
    // second to be served, so it gets "-2". The first has no number.
    EXPECT_EQ(servers[1].name, "kestrova-browser-2");
    EXPECT_EQ(servers[1].card.id, "b3");
}

TEST(BrowserServers, TheEntryCarriesTheTokenOutsideItsArguments) {
    TempHome home;
    const std::string script = (app::scripts_dir() / "scripts" / "browser-mcp.mjs").string();
    const std::string output = (home.data() / "Kestrova" / "browser" / "output").string();
    const std::string control = "127.0.0.1:" + std::to_string(app::loopback_bridge_browser()->port);
    const auto first = browser_mcp_server_entry("inst-1", kCards[0]);
    EXPECT_EQ(first.args, (std::vector<std::string>{script, "--control", control, "--card", "b1", "--output-dir",
                                                    output, "--url", "localhost:3000"}));
    EXPECT_EQ(first.token, token_of("inst-1", "b1"));
    EXPECT_NE(first.token, token_of("inst-2", "b1"));
    // A card without a start page gets no "--url" pair, so the output folder is the last argument.
    EXPECT_EQ(browser_mcp_server_entry("inst-1", kCards[2]).args.back(), output);

    const auto servers = browser_adapter_servers("inst-1", kCards);
    ASSERT_EQ(servers.size(), 2U);
    EXPECT_EQ(servers[0].first, (json{{"args", first.args},
                                      {"command", "node"},
                                      {"env", {{app::kBridgeTokenVariable, first.token}}},
                                      {"name", "kestrova-browser"}}));
    EXPECT_EQ(servers[1].second, (json{{"id", "b3"}, {"servers", {"kestrova-browser-2"}}}));
}

TEST(BrowserServers, TheTerminalFilesAreTheUsersOnly) {
    TempHome home;
    EXPECT_EQ(pty_browser_servers(kCards), (std::vector<std::string>{"kestrova-browser", "kestrova-browser-2"}));

    // The folder name keeps just some of the instance's characters: the slash, underscore and
    // accented letter go, turning "in/st_1é" into "inst1". The token inside the file is still the
    // one for the unshortened instance.
    const auto path = pty_browser_mcp_config_write("in/st_1é", kCards);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (home.data() / "Kestrova" / "browser" / "mcp" / "inst1" / "mcp.json").string());
    struct stat info {};
    ASSERT_EQ(::stat(path->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    const json config = json::parse(read_all(*path));
    const auto& server = config["mcpServers"]["kestrova-browser"];
    EXPECT_EQ(server["type"], "stdio");
    EXPECT_EQ(server["command"], "node");
    EXPECT_EQ(server["env"][app::kBridgeTokenVariable], token_of("in/st_1é", "b1"));
    EXPECT_EQ(server["args"], json(browser_mcp_server_entry("in/st_1é", kCards[0]).args));
    // With no card that can be served, no path is returned.
    EXPECT_EQ(pty_browser_mcp_config_write("inst-1", {kCards[1]}), std::nullopt);

    const auto texts = pty_browser_codex_config("inst-1", kCards);
    // Three settings for each of the two served cards: command, arguments and disabled tools.
    ASSERT_EQ(texts.size(), 6U);
    EXPECT_EQ(texts[0], "mcp_servers.kestrova-browser.command=\"node\"");
    EXPECT_EQ(texts[2], "mcp_servers.kestrova-browser.disabled_tools=[\"browser_close\",\"browser_install\"]");
    // The part after the first equals sign is valid JSON, so the argument list can be parsed. The
    // token file's path follows the script, "--control" and its address, and the "--token-file"
    // switch, which puts it at index 4.
    const json args = json::parse(texts[1].substr(texts[1].find('=') + 1));
    EXPECT_EQ(args[3], "--token-file");
    const std::string token_file = args[4];
    EXPECT_EQ(read_all(token_file), token_of("inst-1", "b1"));
    ASSERT_EQ(::stat(token_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    for (const auto& text : texts) EXPECT_EQ(text.find(token_of("inst-1", "b1")), std::string::npos) << text;
}

TEST(BrowserServers, ThePromptListsTheCardsWithServers) {
    const std::string prompt = browser_prompt(kCards);
    EXPECT_TRUE(prompt.starts_with("NAVEGADOR\nVocê controla um navegador"));
    // Fields are trimmed and empty ones are left out together with their separator, so the third
    // card's line has no start page or description, and its blank name becomes "sem nome".
    EXPECT_TRUE(prompt.ends_with(
        "\n- Loja (ferramentas do servidor kestrova-browser) · página inicial localhost:3000 · a vitrine"
        "\n- sem nome (ferramentas do servidor kestrova-browser-2)"))
        << prompt;
    EXPECT_EQ(prompt.find("Inválido"), std::string::npos);
    EXPECT_EQ(browser_prompt({kCards[1]}),
              "NAVEGADOR\nUm card de navegador está ligado a você, mas o navegador não está aberto. Se a tarefa "
              "pedir testes no navegador, peça ao usuário para iniciá-lo no card.");
}

// Gives each test a serving bridge with four linked cards. The home member is built before SetUp
// and destroyed after TearDown, so the browsers are stopped while it still exists.
class BrowserBridge : public ::testing::Test {
protected:
    void SetUp() override {
        browser_frontend();
        browser_links().set({{"inst-1", {"c1", "c3", "c4", "c5"}}});
        browser_bridge_serving();
        browser_launch_settings_set({{"/usr/bin/chromium"}});
    }
    void TearDown() override {
        browsers_stop_all();
        browser_launch_settings_set({});
    }
    TempHome home;
};

TEST_F(BrowserBridge, RequestsThatTheTokenDoesNotCoverAreRefused) {
    const std::string token = token_of("inst-1", "c1");
    const std::string refused = "{\"error\":\"" + std::string(app::kBridgeRefused) + "\"}\n";
    const std::string other_card = "{\"error\":\"" + std::string(app::kBridgeNotBound) + "\"}\n";
    const std::string invalid = "{\"error\":\"Card de navegador inválido.\"}\n";
    const std::size_t events = browser_events().size();
    // The expected replies also fix the order of the checks. An empty id is called invalid rather
    // than not bound, so its form is tested before the binding; 5,000 bytes that are not JSON are
    // called too large, so length comes before parsing. The bridge's own token and one issued for
    // a board do not count as a browser token. The last line is written by hand because dump()
    // throws on the invalid UTF-8 byte.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"id\":\"c1\"}\n", refused},
        {"{\"token\":7,\"id\":\"c1\"}\n", refused},
        {request(app::loopback_bridge_browser()->token, "c1"), refused},
        {request(app::consult_bindings().token_for({"inst-1", "board", "c1"}), "c1"), refused},
        {request(token, "c2"), other_card},
        {request(token, ""), invalid},
        {request(token, std::string(81, 'c')), invalid},
        {std::string(5'000, 'x') + "\n", "{\"error\":\"" + app::bridge_too_large(4'096) + "\"}\n"},
        {"{\"token\":\"" + token + "\",\"id\":\"c1\xff\"}\n", refused},
    };
    for (const auto& [line, reply] : cases) EXPECT_EQ(bridge_reply(line), reply) << line.substr(0, 80);
    EXPECT_EQ(browser_events().size(), events);
}

TEST_F(BrowserBridge, AFirstRequestStartsTheBrowserAndTheNextFindsIt) {
    const std::string token = token_of("inst-1", "c3");
    const std::size_t before = browser_events().size();
    const json reply = json::parse(bridge_reply(request(token, "c3", "about:blank")));
    ASSERT_TRUE(reply.contains("ws")) << reply;
    const auto events = browser_events();
    // One start makes two events, first "starting" without an endpoint, then the endpoint itself,
    // equal to what the requester received.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before], (json{{"endpoint", nullptr}, {"id", "c3"}, {"starting", true}}));
    EXPECT_EQ(events[before + 1]["endpoint"], reply);

    // Without a final line break, and with a CR LF one: the same browser, no event.
    EXPECT_EQ(json::parse(bridge_reply(request(token, "c3").substr(0, request(token, "c3").size() - 1))), reply);
    // Inserting at size minus one puts the carriage return just before the final line break.
    EXPECT_EQ(json::parse(bridge_reply(request(token, "c3").insert(request(token, "c3").size() - 1, "\r"))), reply);
    EXPECT_EQ(browser_events().size(), before + 2);
}

TEST_F(BrowserBridge, ACardNoLongerLinkedIsRefusedAndItsBrowserNotStarted) {
    const std::string token = token_of("inst-1", "c5");
    ASSERT_TRUE(json::parse(bridge_reply(request(token, "c5", "about:blank"))).contains("ws"));
    // Counted after the first start, so its own "starting" event is not among those checked at the
    // end.
    const std::size_t before = browser_events().size();
    const std::string unlinked = json{{"error", kBrowserUnlinked}}.dump() + "\n";
    const std::string gone = json{{"error", "Instância não encontrada."}}.dump() + "\n";

    // Unlinked while its browser runs, and again once it is stopped.
    browser_links().set({{"inst-1", {"c1"}}});
    // The token was issued while the card was linked and is still recognised, yet the request is
    // refused: links are looked up at each request, even with the browser running.
    EXPECT_EQ(bridge_reply(request(token, "c5")), unlinked);
    browsers_stop_all();
    EXPECT_EQ(bridge_reply(request(token, "c5")), unlinked);
    // The instance left the configuration (its workspace went with it).
    browser_links().set({});
    EXPECT_EQ(bridge_reply(request(token_of("inst-1", "c1"), "c1")), gone);
    const auto events = browser_events();
    // Stopping the browsers may add events of its own, so the loop looks for "starting" instead of
    // comparing counts.
    for (auto event = events.begin() + static_cast<std::ptrdiff_t>(before); event != events.end(); ++event)
        EXPECT_FALSE(event->contains("starting")) << *event;
    EXPECT_FALSE(browser_endpoint("c5").has_value());
}

TEST_F(BrowserBridge, AFailedStartIsAnnouncedWithItsReason) {
    // Replaces the program set in SetUp with a path where no file exists, so the start fails
    // before a browser runs.
    browser_launch_settings_set({{home.root() / "no-browser"}});
    const std::string message = "Chrome ou Edge não encontrado. Instale o Google Chrome para usar o card de navegador.";
    const std::size_t before = browser_events().size();
    const json expected = {{"error", message}};
    EXPECT_EQ(bridge_reply(request(token_of("inst-1", "c4"), "c4")), expected.dump() + "\n");
    const auto events = browser_events();
    ASSERT_EQ(events.size(), before + 2);
    // The "starting" event is followed by one with the same message the requester got, and its
    // null endpoint shows that no browser came up.
    EXPECT_EQ(events[before + 1], (json{{"endpoint", nullptr}, {"error", message}, {"id", "c4"}}));
}

}  // namespace
}  // namespace kestrova::data_cards
