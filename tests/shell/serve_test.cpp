/*
 * Runs the serve front end on a loopback port in its own thread and talks to it as browsers and
 * stray clients would. The tests cover the handshake and HTTP answers, calls, events and channels,
 * and the limits on connections, time and backlog. A table of small commands answers the calls,
 * and a shared `Probe` hands what two of them saw back to the test thread. The fixture starts the
 * loop before each test and stops it afterwards; derived fixtures change only the limits. Waits on
 * the server have a time bound, so a missing answer fails the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/channel.hpp"
#include "app/commands/argument_kinds.hpp"
#include "app/commands/dispatcher.hpp"
#include "base/user_error.hpp"
#include "shell/assets/embedded_assets.hpp"
#include "shell/serve/serve_frontend.hpp"
#include "tests/support/local_flood.hpp"
#include "tests/support/page_client.hpp"

namespace kestrova::shell {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;
using test_support::closed_by_server;

// The refused tokens in the tests are variations of this one: its last digit changed, or only its
// first half.
constexpr const char* token = "0123456789abcdef0123456789abcdef";
constexpr int channel_messages = 10'000;
// Output that the page of a flow test takes in.
constexpr std::size_t flow_bytes = 300'000;
// What the flooding command sends, far beyond the small backlog of its test.
constexpr int flood_messages = 64;
// 1,048,576 bytes, so the 64 messages come to 64 MiB. The backlog test also takes this size as its
// limit.
constexpr std::size_t flood_message_bytes = 1 << 20;

// What the channel commands below saw, for the test thread.
struct Probe {
    // Each promise can be fulfilled only once, so a test that runs its command twice must put a
    // new promise in between.
    std::promise<std::string> outcome;
    std::promise<void> flooded;
};

// Waits until the page acknowledged all of the channel's bytes or went away.
std::string acknowledged_or_gone(app::Channel& channel) {
    std::mutex mutex;
    std::condition_variable changed;
    channel.on_change([&] {
        // Taking the mutex keeps a change from falling between the waiter's check and its sleep,
        // where the wake-up would be lost.
        std::lock_guard lock(mutex);
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    // The condition is checked before the first sleep, so an acknowledgement that came earlier
    // counts too.
    changed.wait_for(lock, test_support::kWaitBound,
                     [&] { return channel.unacknowledged() == 0 || !channel.delivers(); });
    lock.unlock();
    // The callback refers to the mutex and condition variable on this stack, so it must be gone
    // before the function returns. The lock is released first because the callback takes it too.
    channel.on_change(nullptr);
    // Leaving is checked first: a channel that no longer delivers counts as gone, whatever was
    // acknowledged.
    if (!channel.delivers()) return "gone";
    return channel.unacknowledged() == 0 ? "acknowledged" : "still waiting";
}

// The handlers of two commands keep a reference to `probe`, so it must outlive the table and the
// dispatcher that receives it.
app::CommandTable test_table(Probe& probe) {
    using namespace app;
    CommandTable table;
    table.add({
        command("log_clear", at_once, "nothing", args(text("id")),
                [](const CommandCall&, const std::string& id) {
                    return json{{"cleared", id}}.dump();
                }),
        raw_command("attachment_save", task, "SavedAttachment",
                    [](const CommandCall& call) {
                        // An ordinary call to this command has no raw body and is answered with
                        // this error.
                        if (!call.raw) throw UserError("Anexo inválido.");
                        return json{{"size", call.raw->bytes.size()}, {"name", call.raw->headers.at("x-name")}}.dump();
                    }),
        // Streams numbered messages, every hundredth as raw bytes.
        command("account_login", task, "nothing", args(text("tool"), text("dir"), channel("onEvent")),
                [](const CommandCall&, const std::string&, const std::string&, const std::shared_ptr<Channel>& events) {
                    for (int i = 0; i < channel_messages; ++i) {
                        if (i % 100 == 0) {
                            // Message 300 is the bytes 3 and 0xff. The index divided by 100 stays
                            // below 100 and so fits in a byte.
                            const std::uint8_t bytes[] = {static_cast<std::uint8_t>(i / 100), 0xff};
                            events->send_bytes(bytes);
                        } else {
                            events->send(json{{"n", i}});
                        }
                    }
                }),
        command("update_install", task, "nothing", args(channel("onEvent")),
                [&probe](const CommandCall&, const std::shared_ptr<Channel>& events) {
                    events->send_bytes(std::vector<std::uint8_t>(flow_bytes, 'x'));
                    // Holds its worker until the page has acknowledged everything or left, then
                    // reports which it was.
                    probe.outcome.set_value(acknowledged_or_gone(*events));
                }),
        command("account_logout", task, "nothing", args(text("tool"), channel("onEvent")),
                [&probe](const CommandCall&, const std::string&, const std::shared_ptr<Channel>& events) {
                    const std::string filler(flood_message_bytes, 'x');
                    for (int i = 0; i < flood_messages; ++i) events->send(json(filler));
                    // Fulfilled after the last send has returned, which tells the test that the
                    // whole flood was handed over.
                    probe.flooded.set_value();
                }),
    });
    return table;
}

// The members' order matters: the app refers to the front end, and the dispatcher to the probe and
// the app. They are destroyed in reverse, after `TearDown` has ended the loop that uses them.
class ServeTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, and the tests ask the front end which one it got.
    explicit ServeTest(ServeLimits limits = {}) : frontend(0, token, limits) {}

    ServeFrontend frontend;
    app::AppHandle app{frontend};
    Probe probe;
    app::Dispatcher dispatcher{test_table(probe), app, 2};
    std::thread loop;

    void SetUp() override {
        // Set before the loop starts, so that no call can arrive while there is no dispatcher.
        frontend.set_dispatcher(dispatcher);
        loop = std::thread([this] { frontend.run(); });
    }
    void TearDown() override {
        // Without the stop, `run()` would not return and the join would wait forever.
        frontend.stop();
        loop.join();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(frontend.port()); }
    std::string origin() const { return "http://" + host(); }

    // A plain connection that has sent `sent`.
    tcp::socket open(const std::string& sent = "") {
        tcp::socket socket(io);
        socket.connect({boost::asio::ip::address_v4::loopback(), frontend.port()});
        // With the default empty text nothing is sent, which leaves a silent connection.
        boost::asio::write(socket, boost::asio::buffer(sent));
        return socket;
    }

    // Opens a page connection with the given handshake; throws on refusal.
    std::unique_ptr<websocket::stream<tcp::socket>> connect(const std::string& target, const std::string& host_value,
                                                            const std::string& origin_value) {
        // The host and origin sent are free to differ from the address really connected to, which
        // is how the refusal tests pose as other sites.
        auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
        ws->next_layer().connect({boost::asio::ip::address_v4::loopback(), frontend.port()});
        ws->set_option(websocket::stream_base::decorator([origin_value](websocket::request_type& request) {
            // An empty origin leaves the header out, as a client that is not a browser would.
            if (!origin_value.empty()) request.set(http::field::origin, origin_value);
        }));
        // The asynchronous form is used so that the wait for the answer can be bounded.
        test_support::finish_within(io, ws->next_layer(), "the handshake's answer",
                                    [&](auto done) { ws->async_handshake(host_value, target, done); });
        return ws;
    }
    // A handshake with everything right, for tests that need the raw socket.
    std::unique_ptr<websocket::stream<tcp::socket>> page() {
        return connect(std::string("/ws?token=") + token, host(), origin());
    }

    json read_json(websocket::stream<tcp::socket>& ws) {
        beast::flat_buffer buffer;
        test_support::read_bounded(ws, io, buffer);
        EXPECT_TRUE(ws.got_text());
        return json::parse(beast::buffers_to_string(buffer.data()));
    }

    // Reads one whole response within the time bound.
    http::response<http::string_body> read_response(tcp::socket& socket) {
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        test_support::finish_within(io, socket, "a response",
                                    [&](auto done) { http::async_read(socket, buffer, response, done); });
        return response;
    }

    boost::asio::io_context io;
};

// Most rows break one thing in an otherwise good handshake. Others use a consistent host and
// origin that are wrong in themselves, such as a name that merely begins with `localhost`.
TEST_F(ServeTest, RefusesHandshakesWithoutTokenOriginOrHost) {
    const std::string good = std::string("/ws?token=") + token;
    const std::string other_port = "127.0.0.1:" + std::to_string(frontend.port() + 1);
    const struct {
        const char* label;
        std::string target, host, origin;
    } refused[] = {
        {"no token", "/ws", host(), origin()},
        {"wrong token", "/ws?token=0123456789abcdef0123456789abcdee", host(), origin()},
        {"token prefix", "/ws?token=0123456789abcdef", host(), origin()},
        {"foreign origin", good, host(), "http://evil.example"},
        {"origin on another port", good, host(), "http://" + other_port},
        {"no origin", good, host(), ""},
        {"foreign host", good, "evil.example:" + std::to_string(frontend.port()), origin()},
        {"origin naming another host", good, "localhost:8080", "http://127.0.0.1:8080"},
        {"origin on another port than the host", good, other_port, origin()},
        {"loopback name as a prefix", good, "localhost.evil.example:8080", "http://localhost.evil.example:8080"},
        {"port that is no number", good, "localhost:80x", "http://localhost:80x"},
        {"empty port", good, "127.0.0.1:", "http://127.0.0.1:"},
        {"https origin", good, "localhost:8080", "https://localhost:8080"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        // A refused handshake surfaces as this exception from `connect`.
        EXPECT_THROW(connect(c.target, c.host, c.origin), beast::system_error);
    }
    // Its own port, or another one that an SSH forward listens on.
    for (const std::string host_value :
         {"localhost:" + std::to_string(frontend.port()), std::string("localhost:8080"), std::string("127.0.0.1:1"),
          std::string("[::1]:65535"), std::string("localhost")}) {
        SCOPED_TRACE(host_value);
        // The origin repeats the host exactly. The port need not be the server's own, and may be
        // left out.
        EXPECT_NO_THROW(connect(good, host_value, "http://" + host_value));
    }
}

TEST_F(ServeTest, ServesThePageWithItsPolicyToLoopbackHostsOnly) {
    // Always connects to loopback; only the Host header varies. The 11 stands for HTTP/1.1.
    auto get = [&](const std::string& host_value) {
        tcp::socket socket(io);
        socket.connect({boost::asio::ip::address_v4::loopback(), frontend.port()});
        http::request<http::empty_body> request(http::verb::get, "/", 11);
        request.set(http::field::host, host_value);
        http::write(socket, request);
        return read_response(socket);
    };
    const auto page = get(host());
    EXPECT_EQ(page.result(), http::status::ok);
    EXPECT_NE(page.body().find("<div id=\"root\">"), std::string::npos);
    EXPECT_NE(std::string(page["Content-Security-Policy"]).find("default-src 'self'; script-src 'self'"),
              std::string::npos);
    EXPECT_EQ(get("evil.example").result(), http::status::forbidden);
    const auto forwarded = get("localhost:8080");
    EXPECT_EQ(forwarded.result(), http::status::ok);
    // The policy names the socket address under the host the client asked for. With the server's
    // own port there, the browser would block a forwarded page's socket.
    EXPECT_NE(std::string(forwarded["Content-Security-Policy"]).find("ws://localhost:8080"), std::string::npos);
}

// A page that lost its socket learns whether its token is this program's:
// a refused one belongs to an earlier run, and a retry cannot help it.
TEST_F(ServeTest, TellsAPageWhetherItsTokenStillOpensThisProgram) {
    // A plain GET without an upgrade, so only the status tells whether the token was taken.
    auto status = [&](const std::string& target) {
        tcp::socket socket(io);
        socket.connect({boost::asio::ip::address_v4::loopback(), frontend.port()});
        http::request<http::empty_body> request(http::verb::get, target, 11);
        request.set(http::field::host, host());
        http::write(socket, request);
        return read_response(socket).result();
    };
    // 204 means the token is good. A wrong or missing one gives 403.
    EXPECT_EQ(status(std::string("/ws?token=") + token), http::status::no_content);
    EXPECT_EQ(status("/ws?token=0123456789abcdef0123456789abcdee"), http::status::forbidden);
    EXPECT_EQ(status("/ws"), http::status::forbidden);
}

// Every file of the page, the chunks loaded on demand included, arrives whole
// with its type: compressed to a client that takes gzip, plain to one that does not.
TEST_F(ServeTest, ServesEveryPageFileWholeWithItsTypeCompressedOrPlain) {
    // Keeps the loop below from passing on an empty or nearly empty list.
    ASSERT_GT(embedded_assets().size(), 2u);
    for (const auto& asset : embedded_assets()) {
        for (const bool gzip : {true, false}) {
            tcp::socket socket(io);
            socket.connect({boost::asio::ip::address_v4::loopback(), frontend.port()});
            http::request<http::empty_body> request(http::verb::get, std::string(asset.path), 11);
            request.set(http::field::host, host());
            if (gzip) request.set(http::field::accept_encoding, "gzip, deflate");
            http::write(socket, request);
            const auto response = read_response(socket);
            SCOPED_TRACE(std::string(asset.path) + (gzip ? " gzip" : " plain"));
            EXPECT_EQ(response.result(), http::status::ok);
            EXPECT_EQ(std::string(response[http::field::content_type]), asset.content_type);
            // An absent header reads as an empty string, so the plain answer must not name an
            // encoding at all.
            EXPECT_EQ(std::string(response[http::field::content_encoding]), gzip ? "gzip" : "");
            std::string body = response.body();
            if (gzip) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
                // Wraps the received bytes as an asset, so that the same function unpacks both
                // them and the embedded original.
                body = inflate_asset({asset.path, asset.content_type, {bytes, body.size()}});
            }
            EXPECT_EQ(body, inflate_asset(asset));
        }
    }
}

TEST_F(ServeTest, CallsAreAnsweredByIdIncludingRawBodies) {
    test_support::PageClient page(frontend.port(), token);
    // The client numbers its calls from 1, which the expected replies rely on.
    EXPECT_EQ(page.call("log_clear", {{"id", "x"}}),
              json::parse(R"({"type":"reply","id":1,"ok":true,"value":{"cleared":"x"}})"));
    EXPECT_EQ(page.call("no_such_command"),
              json::parse(R"({"type":"reply","id":2,"ok":false,"error":"Command no_such_command not found"})"));

    // `this->` is needed because the local `page` hides the fixture's method.
    auto ws = this->page();
    const std::string header = R"({"type":"call","id":3,"cmd":"attachment_save","headers":{"x-name":"a%20b.txt"}})";
    std::string frame(4, '\0');
    // The header is 79 bytes long, so its length fits in the lowest of the four length bytes and
    // the others stay zero.
    frame[0] = static_cast<char>(header.size());
    // The explicit length 3 is needed: the body starts with a zero byte, where a plain C string
    // would end.
    frame += header + std::string("\0\1\2", 3);
    ws->binary(true);
    ws->write(boost::asio::buffer(frame));
    // The size counts the body alone, and the header's value comes back still percent-encoded.
    EXPECT_EQ(read_json(*ws),
              json::parse(R"({"type":"reply","id":3,"ok":true,"value":{"name":"a%20b.txt","size":3}})"));
}

TEST_F(ServeTest, EventsWaitForTheReadyPage) {
    test_support::PageClient page(frontend.port(), token);
    // Sent before the page says it is ready, so the event has to be held and then delivered first.
    app.emit("kestrova-board", json{{"n", 1}});
    page.send_ready();
    EXPECT_EQ(page.read().header, json::parse(R"({"type":"event","event":"kestrova-board","payload":{"n":1}})"));
    app.emit("kestrova-log", json{{"n", 2}});
    EXPECT_EQ(page.read().header, json::parse(R"({"type":"event","event":"kestrova-log","payload":{"n":2}})"));
}

TEST_F(ServeTest, AChannelDeliversTenThousandMessagesInOrder) {
    test_support::PageClient page(frontend.port(), token);
    // The page picks the channel's number, here 5, and each message of the channel must carry it.
    const auto id = page.send_call(
        "account_login", {{"tool", "claude"}, {"dir", "d"}, {"onEvent", test_support::PageClient::channel_arg(5)}});
    int next = 0;
    const json reply = page.await_reply(id, [&](const test_support::PageMessage& message) {
        // A failed ASSERT leaves only this lambda. `next` then stays behind, and the final count
        // fails as well.
        ASSERT_EQ(message.header["channel"], 5);
        // JSON and raw messages share one sequence, so a lost or swapped message of either kind
        // shows here.
        ASSERT_EQ(message.header["seq"], next);
        if (message.binary)
            ASSERT_EQ(message.bytes, std::vector<std::uint8_t>({static_cast<std::uint8_t>(next / 100), 0xff}));
        else
            ASSERT_EQ(message.header["value"]["n"], next);
        ++next;
    });
    EXPECT_EQ(reply["ok"], true);
    // The reply ends the reading, so all 10,000 messages must have come before it.
    EXPECT_EQ(next, channel_messages);
}

// The page's acknowledgements reach the channel that sent the bytes; a page
// that closes its connection leaves its channels not delivering.
TEST_F(ServeTest, AChannelLearnsWhatThePageTookInAndWhenItLeft) {
    {
        test_support::PageClient page(frontend.port(), token);
        page.send_call("update_install", {{"onEvent", test_support::PageClient::channel_arg(4)}});
        std::size_t received = 0;
        // Counts bytes, not messages, so it does not matter how the output was split up.
        while (received < flow_bytes) {
            const auto message = page.read();
            ASSERT_TRUE(message.binary);
            received += message.bytes.size();
            // Each acknowledgement gives the bytes newly taken in, not the total so far.
            page.send_ack(4, message.bytes.size());
        }
        auto acknowledged = probe.outcome.get_future();
        ASSERT_EQ(acknowledged.wait_for(test_support::kWaitBound), std::future_status::ready);
        EXPECT_EQ(acknowledged.get(), "acknowledged");
    }
    // The first promise has been used up, so the second run gets a new one, with its future taken
    // before the command can start.
    probe.outcome = {};
    auto outcome = probe.outcome.get_future();
    {
        test_support::PageClient page(frontend.port(), token);
        page.send_call("update_install", {{"onEvent", test_support::PageClient::channel_arg(4)}});
        // The page reads one message, acknowledges nothing and closes at the end of the block, so
        // bytes are still outstanding when it goes.
        EXPECT_TRUE(page.read().binary);
    }
    ASSERT_EQ(outcome.wait_for(test_support::kWaitBound), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "gone");
}

// Sets the backlog limit to the size of one flood message, with the usual number of slots and the
// usual deadline.
class ServeBacklogTest : public ServeTest {
protected:
    ServeBacklogTest() : ServeTest({kMaxServeConnections, app::kRequestDeadline, flood_message_bytes}) {}
};

// A page that stops reading while far more is sent than the backlog holds is
// disconnected, and takes only part of what was sent.
TEST_F(ServeBacklogTest, APageFarBehindIsDisconnected) {
    test_support::PageClient page(frontend.port(), token);
    page.send_call("account_logout", {{"tool", "claude"}, {"onEvent", test_support::PageClient::channel_arg(1)}});
    // The page reads nothing until the whole flood has been sent, so it is certain to be far
    // behind.
    ASSERT_EQ(probe.flooded.get_future().wait_for(test_support::kWaitBound), std::future_status::ready);
    int received = 0;
    // What was already on its way can still be read; then the closed connection ends the loop with
    // an exception.
    EXPECT_THROW(
        for (;;) {
            page.read();
            ++received;
        },
        beast::system_error);
    EXPECT_LT(received, flood_messages);
}

// More than serve mode's slots, silent or stalled in the middle of headers.
constexpr int flood_silent = 100;
// With the silent ones this makes 120 connections.
constexpr int flood_stalled = 20;
// The test means nothing unless the flood exceeds the slots, so raising the slot count past it
// stops the build.
static_assert(flood_silent > kMaxServeConnections);

TEST_F(ServeTest, APageGetsInPastAFloodOfIdleConnectionsAndAnOpenPageStaysOpen) {
    test_support::PageClient open_page(frontend.port(), token);
    // The text lacks the blank line that ends the headers, so the server goes on waiting for the
    // rest.
    test_support::LocalFlood flood(frontend.port(), flood_silent, flood_stalled,
                                   "GET / HTTP/1.1\r\nHost: " + host() + "\r\n");
    test_support::PageClient late_page(frontend.port(), token);
    EXPECT_EQ(late_page.call("log_clear", {{"id", "late"}})["ok"], true);
    // Each gave its slot up to a newcomer or ran past its deadline.
    for (auto& socket : flood.sockets()) EXPECT_TRUE(closed_by_server(socket));
    // Asked last, once every flood connection is closed, to show that the page opened before it
    // was spared.
    EXPECT_EQ(open_page.call("log_clear", {{"id", "open"}})["ok"], true);
}

// Three slots and no deadline within the test: only a newcomer closes a
// connection, and only one without an open page.
class ServeSlotsTest : public ServeTest {
protected:
    ServeSlotsTest() : ServeTest({3, 24h}) {}
};

// `held`, `oldest` and `younger` fill the three slots in that order, so `newcomer` can only get in
// if one of them gives way. `held` is the oldest of all but has an open page, so the choice falls
// on `oldest`.
TEST_F(ServeSlotsTest, ANewcomerTakesTheSlotOfTheOldestConnectionWithoutAPage) {
    test_support::PageClient held(frontend.port(), token);
    tcp::socket oldest = open();
    tcp::socket younger = open();
    test_support::PageClient newcomer(frontend.port(), token);
    EXPECT_TRUE(closed_by_server(oldest));

    // The younger kept its slot: its request is answered.
    http::request<http::empty_body> request(http::verb::get, "/", 11);
    request.set(http::field::host, host());
    // Sent only now: until here the connection was as idle as the one that was closed.
    http::write(younger, request);
    EXPECT_EQ(read_response(younger).result(), http::status::ok);

    test_support::PageClient last(frontend.port(), token);
    EXPECT_TRUE(closed_by_server(younger));
    tcp::socket late = open();  // every slot holds a page
    // With no connection left that lacks a page, the newcomer itself is turned away.
    EXPECT_TRUE(closed_by_server(late));
    for (auto* page : {&held, &newcomer, &last}) EXPECT_EQ(page->call("log_clear", {{"id", "x"}})["ok"], true);
}

// No deadline within the test: only an answer's own end closes a connection.
class ServeNoDeadlineTest : public ServeTest {
protected:
    // With a 24-hour deadline, a connection that closes during the test was closed by its answer
    // and not by the clock.
    ServeNoDeadlineTest() : ServeTest({kMaxServeConnections, 24h}) {}
};

// A connection kept for a next request would be closed at the deadline, maybe
// as the client sends that request on it, which it sees as a hang-up: every
// answer says the connection ends with it, and ends it.
TEST_F(ServeNoDeadlineTest, EveryAnswerEndsItsConnection) {
    // One row for each kind of answer, refusals and errors included.
    const struct {
        const char* label;
        http::verb method;
        std::string target, host;
        http::status status;
    } cases[] = {
        {"the page", http::verb::get, "/", host(), http::status::ok},
        {"a token this program takes", http::verb::get, std::string("/ws?token=") + token, host(),
         http::status::no_content},
        {"a token of another run", http::verb::get, "/ws?token=0123456789abcdef0123456789abcdee", host(),
         http::status::forbidden},
        {"a file it does not have", http::verb::get, "/nothing-here.js", host(), http::status::not_found},
        {"a foreign host", http::verb::get, "/", "evil.example", http::status::forbidden},
        {"a method it does not take", http::verb::post, "/", host(), http::status::method_not_allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tcp::socket socket = open();
        http::request<http::empty_body> request(c.method, c.target, 11);
        request.set(http::field::host, c.host);
        http::write(socket, request);
        const auto response = read_response(socket);
        EXPECT_EQ(response.result(), c.status);
        // HTTP/1.1 keeps connections open unless told otherwise, so the answer has to announce the
        // close.
        EXPECT_FALSE(response.keep_alive());
        // Announcing the close is not enough; the server must really end the connection.
        EXPECT_TRUE(closed_by_server(socket));
    }
}

// A page that has heard nothing for a while asks whether its program is still
// there, before it said it is ready too, and hears it is.
TEST_F(ServeTest, APageThatAsksWhetherItsProgramIsThereHearsItIs) {
    test_support::PageClient page(frontend.port(), token);
    // Sends a beat and expects exactly a beat back, as the next message.
    const auto beat = [&] {
        page.send_text(R"({"type":"beat"})");
        EXPECT_EQ(page.read().header, json::parse(R"({"type":"beat"})"));
    };
    beat();
    page.send_ready();
    beat();
    // An ordinary call still works after the beats.
    EXPECT_EQ(page.call("log_clear", {{"id", "x"}})["ok"], true);
}

class ServeDeadlineTest : public ServeTest {
protected:
    // 50 ms is short enough to wait out in each case.
    ServeDeadlineTest() : ServeTest({kMaxServeConnections, 50ms}) {}
};

TEST_F(ServeDeadlineTest, ConnectionsWithoutAWholeRequestAreClosedAtTheDeadline) {
    // A valid start of an upgrade, token and origin included, that stops before the headers end. A
    // good token alone does not spare a connection from the deadline.
    const std::string upgrade = std::string("GET /ws?token=") + token + " HTTP/1.1\r\nHost: " + host() +
                                "\r\nOrigin: " + origin() + "\r\nUpgrade: websocket\r\n";
    const struct {
        const char* label;
        std::string sent;
    } cases[] = {
        {"silent", ""},
        {"headers cut short", "GET / HTTP/1.1\r\nHost: " + host() + "\r\n"},
        {"an upgrade cut short", upgrade},
        {"kept alive after a response", "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"},
    };
    // The last case sends a whole request, so it is answered before its connection closes; the
    // others never complete one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tcp::socket socket = open(c.sent);
        EXPECT_TRUE(closed_by_server(socket));
    }
}

}  // namespace
}  // namespace kestrova::shell
