#include "data_cards/devtools_relay.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "data_cards/browser_registry.hpp"
#include "tests/data_cards/browser_test_support.hpp"
#include "tests/data_cards/devtools_client.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/local_flood.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"

// The relay in front of a real Chromium's DevTools pipe: who may connect,
// and what each client gets to see.
namespace kestrova::data_cards {
namespace {

using namespace testing;

class DevtoolsRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        browser_frontend();
        browser_launch_settings_set({{"/usr/bin/chromium"}});
        endpoint = browser_launch("relay-1", "about:blank");
    }
    void TearDown() override {
        browsers_stop_all();
        browser_launch_settings_set({});
    }
    TempHome home;
    records::DevtoolsEndpoint endpoint;
};

TEST_F(DevtoolsRelayTest, OnlyTheAddressItGaveAndThePagesOriginsGetIn) {
    const std::string base = "ws://127.0.0.1:" + std::to_string(endpoint.port);
    const std::string wrong_token = base + "/devtools/browser/" + std::string(32, '0');
    const std::string port = std::to_string(endpoint.port);
    struct Case {
        const char* what;
        std::string url;
        std::optional<std::string> origin;
        std::optional<std::string> host;
        bool opens;
    };
    const Case cases[] = {
        {"no origin", endpoint.ws, std::nullopt, std::nullopt, true},
        {"the window's origin", endpoint.ws, "kestrova://app", std::nullopt, true},
        {"localhost", endpoint.ws, std::nullopt, "localhost:" + port, true},
        {"another site", endpoint.ws, "http://evil.test", std::nullopt, false},
        {"a rebound name", endpoint.ws, std::nullopt, "evil.test:" + port, false},
        {"wrong token", wrong_token, std::nullopt, std::nullopt, false},
        {"no token", base + "/devtools/browser/", std::nullopt, std::nullopt, false},
        {"another path", base + "/json/version", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        bool opened = false;
        try {
            DevtoolsClient client(c.url, c.origin, c.host);
            opened = client.call("Browser.getVersion")["result"].contains("product");
        } catch (const std::exception&) {
        }
        EXPECT_EQ(opened, c.opens) << c.what;
    }
}

TEST_F(DevtoolsRelayTest, EachClientHasItsOwnSessionsRepliesAndEvents) {
    DevtoolsClient a(endpoint.ws);
    DevtoolsClient b(endpoint.ws);
    int discovered = 0;
    a.call("Target.setDiscoverTargets", {{"discover", true}},
           [&](const json& event) { discovered += event["method"] == "Target.targetCreated"; });
    const std::string target =
        a.call("Target.createTarget", {{"url", "about:blank"}}, [](const json&) {})["result"]["targetId"];
    const std::string session = a.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
                                       [](const json&) {})["result"]["sessionId"];
    EXPECT_FALSE(session.empty());

    // b uses the same ids and hears nothing of a's discovery or targets.
    const json version = b.next_after_send({{"id", 1}, {"method", "Browser.getVersion"}});
    EXPECT_EQ(version["id"], 1);
    EXPECT_TRUE(version["result"].contains("product"));
    const json stolen = b.next_after_send(
        {{"id", 2}, {"sessionId", session}, {"method", "Runtime.evaluate"}, {"params", {{"expression", "1+1"}}}});
    EXPECT_EQ(stolen["error"]["message"], "Session not found");

    // a speaks to the session it attached.
    json evaluated;
    a.send({{"id", 50}, {"sessionId", session}, {"method", "Runtime.evaluate"}, {"params", {{"expression", "6*7"}}}});
    do evaluated = a.next();
    while (evaluated.value("id", 0) != 50);
    EXPECT_EQ(evaluated["sessionId"], session);
    EXPECT_EQ(evaluated["result"]["result"]["value"], 42);
    EXPECT_GT(discovered, 0);

    // A screencast frame, whose params carry a number as sessionId, reaches a
    // and leaves the relay serving.
    a.send({{"id", 51}, {"sessionId", session}, {"method", "Page.startScreencast"}, {"params", {{"format", "jpeg"}}}});
    json frame;
    do frame = a.next();
    while (frame.value("method", "") != "Page.screencastFrame");
    EXPECT_EQ(frame["sessionId"], session);
    EXPECT_TRUE(frame["params"]["sessionId"].is_number());
    EXPECT_TRUE(b.call("Browser.getVersion")["result"].contains("product"));
}

TEST_F(DevtoolsRelayTest, AClientThatLeavesTakesOnlyItsOwnSession) {
    { DevtoolsClient gone(endpoint.ws); }
    DevtoolsClient staying(endpoint.ws);
    EXPECT_TRUE(staying.call("Browser.getVersion")["result"].contains("product"));
    EXPECT_EQ(browser_endpoint("relay-1")->ws, endpoint.ws);
}

// The relay writes every message again: one nested beyond the program's limit,
// from a client or from the browser, is answered with an error in its place.
TEST_F(DevtoolsRelayTest, AMessageNestedTooDeeplyEitherWayIsAnsweredWithAnError) {
    DevtoolsClient client(endpoint.ws);
    client.send_text(R"({"id":5,"method":"Browser.getVersion","params":{"x":)" + std::string(60'000, '[') +
                     std::string(60'000, ']') + "}}");
    const json refused = client.next();
    EXPECT_EQ(refused["id"], 5);
    EXPECT_EQ(refused["error"]["message"], "Message nested deeper than 127 levels");

    const std::string target =
        client.call("Target.createTarget", {{"url", "about:blank"}}, [](const json&) {})["result"]["targetId"];
    const std::string session = client.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
                                            [](const json&) {})["result"]["sessionId"];
    const auto evaluate = [&](int id, int levels) {
        const std::string nested = "JSON.parse('" + std::string(levels, '[') + std::string(levels, ']') + "')";
        client.send({{"id", id},
                     {"sessionId", session},
                     {"method", "Runtime.evaluate"},
                     {"params", {{"expression", nested}, {"returnByValue", true}}}});
        json reply;
        do reply = client.next();
        while (reply.value("id", 0) != id);
        return reply;
    };
    EXPECT_TRUE(evaluate(6, 100)["result"]["result"]["value"].is_array());
    const json deep = evaluate(7, 200);
    EXPECT_EQ(deep["sessionId"], session);
    EXPECT_EQ(deep["error"]["message"], "Message nested deeper than 127 levels");
    EXPECT_TRUE(client.call("Browser.getVersion")["result"].contains("product"));
}

// Any local process may connect: silent sockets give their slots up to a
// client with the token, which always gets in.
TEST_F(DevtoolsRelayTest, AClientWithTheTokenGetsInPastAFloodOfIdleConnections) {
    DevtoolsClient open_before(endpoint.ws);
    const auto address = ws_address(endpoint.ws);
    test_support::LocalFlood flood(address.port, 100, 20, "GET " + address.path + " HTTP/1.1\r\n");
    DevtoolsClient late(endpoint.ws);
    EXPECT_TRUE(late.call("Browser.getVersion")["result"].contains("product"));
    EXPECT_TRUE(test_support::closed_by_server(flood.sockets().front()));
    EXPECT_TRUE(open_before.call("Browser.getVersion")["result"].contains("product"));
}

// A message over the relay's bound is refused as its header arrives, before
// anything reads it: its client is closed, and a client that comes meanwhile
// is served.
TEST_F(DevtoolsRelayTest, AHugeMessageIsRefusedWhileNewClientsAreServed) {
    DevtoolsClient big(endpoint.ws);
    // Sixty million bytes of small numbers: slow to read, write again and
    // answer, for the relay and the browser alike.
    std::string text = R"({"id":9,"method":"Browser.getVersion","params":{"pad":[)";
    while (text.size() < 60'000'000) text += "0,";
    text += "0]}}";
    std::thread sending([&] {
        try {
            big.send_text(text);
        } catch (const beast::system_error&) {
            // The relay may close before the last byte is written.
        }
    });
    DevtoolsClient late(endpoint.ws);
    EXPECT_TRUE(late.call("Browser.getVersion")["result"].contains("product"));
    sending.join();
    // Closed, never answered (the close frame itself may be lost to the reset).
    EXPECT_THROW(big.next(), beast::system_error);
    EXPECT_TRUE(DevtoolsClient(endpoint.ws).call("Browser.getVersion")["result"].contains("product"));
}

// Serve mode carries the page's DevTools connection through its own address,
// under its own token and Origin checks, so a forward of that one port is
// enough: the page's Host may name another local port.
TEST(ServeDevtools, ThePageReachesTheRelayThroughItsOwnAddressOnly) {
    TempHome home;
    test_support::Served served = test_support::serve();
    ASSERT_NE(served.port, 0);
    test_support::PageClient page(served.port, served.token);
    const json started =
        page.call("browser_start", {{"card", {{"id", "served-1"}, {"url", "about:blank"}}}}).at("value");
    const std::string path = ws_address(started.at("ws")).path;
    const std::string serve_port = std::to_string(served.port);
    const std::string through = "ws://127.0.0.1:" + serve_port;
    const std::string with_token = path + "?token=" + served.token;
    struct Case {
        const char* what;
        std::string target;
        std::string host;
        std::string origin;
        bool opens;
    };
    const Case cases[] = {
        {"the page's address", with_token, "127.0.0.1:" + serve_port, "http://127.0.0.1:" + serve_port, true},
        {"a forward's port", with_token, "localhost:8022", "http://localhost:8022", true},
        {"no token", path, "127.0.0.1:" + serve_port, "http://127.0.0.1:" + serve_port, false},
        {"wrong token", path + "?token=" + std::string(32, '0'), "127.0.0.1:" + serve_port,
         "http://127.0.0.1:" + serve_port, false},
        {"another site", with_token, "127.0.0.1:" + serve_port, "http://evil.test", false},
        {"no origin", with_token, "127.0.0.1:" + serve_port, "", false},
        {"a rebound name", with_token, "evil.test:" + serve_port, "http://evil.test:" + serve_port, false},
        {"no browser there", "/devtools/browser/" + std::string(32, '0') + "?token=" + served.token,
         "127.0.0.1:" + serve_port, "http://127.0.0.1:" + serve_port, false},
    };
    for (const auto& c : cases) {
        bool opened = false;
        try {
            DevtoolsClient client(through + c.target, c.origin.empty() ? std::nullopt : std::optional(c.origin),
                                  c.host);
            opened = client.call("Browser.getVersion")["result"].contains("product");
        } catch (const std::exception&) {
        }
        EXPECT_EQ(opened, c.opens) << c.what;
    }
    served.process.signal(SIGTERM);
    served.process.wait();
}

}  // namespace
}  // namespace kestrova::data_cards
