#include "app/bridges/loopback_bridges.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <latch>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <string>
#include <thread>

#include "app/bridges/assistant_bridge.hpp"
#include "app/bridges/bridge_handover.hpp"
#include "app/bridges/bridge_request.hpp"
#include "app/bridges/consult_bindings.hpp"
#include "platform/process.hpp"
#include "tests/support/local_flood.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::app {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kRefused = "{\"error\":\"" + std::string(kBridgeRefused) + "\"}\n";
constexpr const char* kUnavailable = "{\"error\":\"Este recurso ainda não está disponível nesta versão.\"}\n";
// The assistant bridge before the assistant hands it its relay.
constexpr const char* kAssistantAway = "{\"error\":\"Kestrova indisponível.\"}\n";

// A plain TCP client of a bridge.
class Client {
public:
    explicit Client(std::uint16_t port) { socket_.connect({asio::ip::address_v4::loopback(), port}); }
    void send(const std::string& text) { asio::write(socket_, asio::buffer(text)); }
    // Everything until the bridge closes the connection.
    std::string read_to_end() {
        std::string data;
        boost::system::error_code ec;
        asio::read(socket_, asio::dynamic_buffer(data), ec);
        return data;
    }
    tcp::socket& socket() { return socket_; }

private:
    asio::io_context io_;
    tcp::socket socket_{io_};
};

std::string ask(std::uint16_t port, const std::string& line) {
    Client client(port);
    client.send(line);
    return client.read_to_end();
}

std::string request_with(const std::string& token) {
    return "{\"token\":\"" + token + "\",\"id\":\"c1\",\"question\":\"oi\"}\n";
}

// What lets a request in: the token of a tool server's binding (here of no
// instance, card or workspace; on the consult bridge a consultation server's,
// whose question nothing answers here).
std::string token_of(const BridgeEndpoint* bridge) {
    if (bridge == loopback_bridge_consult()) return consult_bindings().token_for({"", "consult", ""});
    if (bridge == loopback_bridge_browser()) return consult_bindings().token_for({"", "browser", ""});
    return assistant_workspace_token("");
}

// What a request with the right token gets when no service answers behind it.
std::string unserved(const BridgeEndpoint* bridge) {
    return bridge == loopback_bridge_assistant() ? kAssistantAway : kUnavailable;
}

struct Getter {
    const char* name;
    const BridgeEndpoint* (*get)();
};
constexpr Getter kGetters[] = {
    {"browser", loopback_bridge_browser},
    {"consult", loopback_bridge_consult},
    {"assistant", loopback_bridge_assistant},
};

TEST(LoopbackBridges, EachStartsOnceWithAVersion4Token) {
    for (const auto& getter : kGetters) {
        SCOPED_TRACE(getter.name);
        const BridgeEndpoint* first = getter.get();
        ASSERT_NE(first, nullptr);
        const auto& token = first->token;
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        EXPECT_EQ(token[12], '4');
        EXPECT_NE(std::string("89ab").find(token[16]), std::string::npos) << token;
        EXPECT_NE(first->port, 0);
        EXPECT_EQ(getter.get(), first);  // the same cell: nothing bound again
    }
}

TEST(LoopbackBridges, ThreeBridgesHaveTheirOwnPortsAndTokens) {
    const auto* a = loopback_bridge_browser();
    const auto* b = loopback_bridge_consult();
    const auto* c = loopback_bridge_assistant();
    EXPECT_NE(a->port, b->port);
    EXPECT_NE(b->port, c->port);
    EXPECT_NE(a->port, c->port);
    EXPECT_NE(a->token, b->token);
    EXPECT_NE(b->token, c->token);
    EXPECT_NE(a->token, c->token);
}

TEST(LoopbackBridges, RefuseAnyRequestWithoutTheirToken) {
    struct Case {
        const char* label;
        std::string line;
    };
    for (std::size_t i = 0; i < std::size(kGetters); ++i) {
        const auto& getter = kGetters[i];
        const auto* bridge = getter.get();
        const Case refused[] = {
            {"wrong token", request_with("0123456789abcdef0123456789abcdef")},
            {"token of another bridge", request_with(kGetters[(i + 1) % std::size(kGetters)].get()->token)},
            {"missing token", "{\"id\":\"c1\"}\n"},
            {"token not a text", "{\"token\":5}\n"},
            {"token as a prefix", request_with(bridge->token.substr(0, 31))},
            {"not JSON", "hello\n"},
            {"empty line", "\n"},
        };
        for (const auto& c : refused) {
            SCOPED_TRACE(std::string(getter.name) + ": " + c.label);
            EXPECT_EQ(ask(bridge->port, c.line), kRefused);
        }
        SCOPED_TRACE(getter.name);
        // The right token passes the check; no service answers behind it here.
        EXPECT_EQ(ask(bridge->port, request_with(token_of(bridge))), unserved(bridge));
    }
}

// A request reaches the services behind a bridge only within the program's
// nesting limit, however deep the line is.
TEST(LoopbackBridges, ARequestNestedTooDeepIsRefused) {
    const BridgeEndpoint* consult = loopback_bridge_consult();
    ASSERT_NE(consult, nullptr);
    for (std::size_t levels : {127u, 60'000u}) {
        SCOPED_TRACE(levels);
        const std::string line = "{\"token\":\"" + token_of(consult) + "\",\"args\":" + std::string(levels, '[') +
                                 std::string(levels, ']') + "}\n";
        EXPECT_EQ(ask(consult->port, line),
                  "{\"error\":\"A requisição tem mais de 127 níveis de aninhamento e foi recusada.\"}\n");
    }
    EXPECT_EQ(ask(consult->port, request_with(token_of(consult))), kUnavailable);
}

TEST(LoopbackBridges, ALineBeyondTheLimitIsRefusedWithTheLimit) {
    const auto* browser = loopback_bridge_browser();
    const std::string line = "{\"token\":\"" + browser->token + "\",\"url\":\"" + std::string(5000, 'x') + "\"}\n";
    EXPECT_EQ(ask(browser->port, line), "{\"error\":\"" + bridge_too_large(4096) + "\"}\n");
}

// More than a bridge's slots, silent or stalled in the middle of a line.
constexpr int kFloodSilent = 100;
constexpr int kFloodStalled = 20;
static_assert(kFloodSilent > kMaxBridgeConnections);

TEST(LoopbackBridges, AClientWithTheTokenGetsInPastAFloodOfIdleConnections) {
    for (const auto& getter : kGetters) {
        SCOPED_TRACE(getter.name);
        const auto* bridge = getter.get();
        test_support::LocalFlood flood(bridge->port, kFloodSilent, kFloodStalled, "{\"token\":\"");
        EXPECT_EQ(ask(bridge->port, request_with(token_of(bridge))), unserved(bridge));
        EXPECT_EQ(ask(bridge->port, request_with("nope")), kRefused);
        EXPECT_TRUE(test_support::closed_by_server(flood.sockets().front()));  // the oldest gave its slot up
    }
}

TEST(LoopbackBridges, AnIdleClientDelaysNoOther) {
    const auto* consult = loopback_bridge_consult();
    Client idle(consult->port);
    { Client gone(consult->port); }  // connects and leaves at once
    EXPECT_EQ(ask(consult->port, request_with("nope")), kRefused);
    EXPECT_EQ(ask(consult->port, request_with(token_of(consult))), kUnavailable);
}

TEST(LoopbackBridge, ClosesConnectionsBeyondTheBoundAndKeepsAccepting) {
    constexpr std::size_t bound = 2;
    std::counting_semaphore<8> started(0);
    std::latch release(1);
    const auto bridge = start_loopback_bridge(
        [&](BridgeConnection connection, const std::string&) {
            EXPECT_TRUE(connection.authenticate());
            started.release();
            release.wait();
            connection.write_line("served");
        },
        bound);
    ASSERT_TRUE(bridge);

    Client first(bridge->port), second(bridge->port);
    started.acquire();
    started.acquire();
    EXPECT_EQ(Client(bridge->port).read_to_end(), "");  // closed at once, unserved

    release.count_down();
    EXPECT_EQ(first.read_to_end(), "served\n");
    EXPECT_EQ(second.read_to_end(), "served\n");
    // A connection frees its slot before its peer sees it close.
    Client later(bridge->port);
    started.acquire();
    EXPECT_EQ(later.read_to_end(), "served\n");
}

// Only connections that showed the token keep their slots: a newcomer takes
// the slot of the oldest one that has not, or is closed when there is none.
TEST(LoopbackBridge, ANewcomerTakesTheSlotOfTheOldestConnectionWithoutTheToken) {
    constexpr std::size_t bound = 3;
    std::counting_semaphore<8> authenticated(0);
    std::latch release(1);
    const auto bridge = start_loopback_bridge(
        [&](BridgeConnection connection, const std::string& token) {
            // No deadline within the test: only a newcomer closes a silent connection.
            if (!read_bridge_request(connection, token, {24h, 4096})) return;
            authenticated.release();
            release.wait();
            connection.write_line("served");
        },
        bound);
    ASSERT_TRUE(bridge);
    const auto admitted = [&] { return authenticated.try_acquire_for(test_support::kServerCloseBound); };

    Client held(bridge->port);
    held.send(request_with(bridge->token));
    ASSERT_TRUE(admitted());
    Client oldest(bridge->port), younger(bridge->port);
    Client newcomer(bridge->port);
    newcomer.send(request_with(bridge->token));
    EXPECT_TRUE(test_support::closed_by_server(oldest.socket()));
    ASSERT_TRUE(admitted());
    younger.send(request_with(bridge->token));  // it kept its slot
    ASSERT_TRUE(admitted());
    Client late(bridge->port);  // every slot is authenticated
    EXPECT_TRUE(test_support::closed_by_server(late.socket()));

    release.count_down();
    for (Client* client : {&held, &newcomer, &younger}) EXPECT_EQ(client->read_to_end(), "served\n");
}

TEST(LoopbackBridge, AClientWithoutAWholeRequestIsClosedWithoutAnswerAfterTheReadTimeout) {
    const auto bridge = start_loopback_bridge([](BridgeConnection connection, const std::string& token) {
        if (read_bridge_request(connection, token, {20ms, 4096})) connection.write_line("unexpected");
    });
    ASSERT_TRUE(bridge);
    for (const std::string& cut : {std::string(), "{\"token\":\"" + bridge->token}) {
        SCOPED_TRACE(cut);
        Client client(bridge->port);
        if (!cut.empty()) client.send(cut);
        EXPECT_EQ(client.read_to_end(), "");
    }
}

// The exit: a call under way is answered before the stop returns, and no
// connection comes in afterwards. Stopped bridges stay stopped, so this runs
// in a process of its own.
TEST(LoopbackBridge, TheExitAnswersTheCallUnderWayAndTakesNoMore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::latch entered(1);
            std::latch release(1);
            const auto bridge = start_loopback_bridge([&](BridgeConnection connection, const std::string&) {
                entered.count_down();
                release.wait();
                connection.write_line("served");
            });
            Client held(bridge->port);
            entered.wait();
            std::atomic<bool> stopped{false};
            bool all_ended = false;
            std::thread exit([&] {
                all_ended = loopback_bridges_stop(60s);
                stopped = true;
            });
            const bool refused = test_support::wait_until([&] {
                asio::io_context io;
                tcp::socket socket(io);
                boost::system::error_code ec;
                socket.connect({asio::ip::address_v4::loopback(), bridge->port}, ec);
                return ec == asio::error::connection_refused;
            });
            const bool waited = !stopped;
            release.count_down();
            exit.join();
            const bool served = held.read_to_end() == "served\n";
            std::cerr << "refused=" << refused << " waited=" << waited << " ended=" << all_ended << " served=" << served
                      << "\n";
            std::exit(refused && waited && all_ended && served ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "refused=1 waited=1 ended=1 served=1");
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tool script started with the handover reaches the bridge with the token
// from its environment; no command line of the process shows the token.
TEST(BridgeHandover, ScriptGetsTheTokenOutsideItsCommandLine) {
    const auto* assistant = loopback_bridge_assistant();
    const auto handover = bridge_handover(*assistant);
    ASSERT_EQ(handover.args.size(), 2u);
    EXPECT_EQ(handover.args[0], "--control");
    EXPECT_EQ(handover.args[1], "127.0.0.1:" + std::to_string(assistant->port));

    platform::ProcessSpec launch;
    launch.argv = {"bash", "-c",
                   R"(echo ready; read -r go; exec 3<>"/dev/tcp/127.0.0.1/${2#127.0.0.1:}"
printf '{"token":"%s"}\n' "$KESTROVA_BRIDGE_TOKEN" >&3; IFS= read -r answer <&3; printf '%s\n' "$answer")",
                   "tool-script"};
    launch.argv.insert(launch.argv.end(), handover.args.begin(), handover.args.end());
    launch.env_set = handover.env;
    // The assistant's servers are let in by their workspace's token only.
    launch.env_set[kBridgeTokenVariable] = token_of(assistant);
    launch.stdin_mode = platform::Stdio::pipe;
    launch.stdout_mode = platform::Stdio::pipe;
    auto script = platform::spawn_process(launch);
    auto read_output = [&] {
        std::string out;
        char buffer[256];
        for (ssize_t n; (n = ::read(script.stdout_fd().get(), buffer, sizeof buffer)) > 0;) {
            out.append(buffer, n);
            if (out.back() == '\n') break;
        }
        return out;
    };
    ASSERT_EQ(read_output(), "ready\n");  // the script runs: its own command line is in /proc

    const std::string proc = "/proc/" + std::to_string(script.pid());
    const std::string cmdline = slurp(proc + "/cmdline");
    EXPECT_NE(cmdline.find("127.0.0.1:"), std::string::npos);
    EXPECT_EQ(cmdline.find(token_of(assistant)), std::string::npos);
    EXPECT_NE(slurp(proc + "/environ").find(std::string(kBridgeTokenVariable) + "=" + token_of(assistant)),
              std::string::npos);

    ASSERT_EQ(::write(script.stdin_fd().get(), "go\n", 3), 3);
    EXPECT_EQ(read_output(), kAssistantAway);
    script.wait();
}

}  // namespace
}  // namespace kestrova::app
