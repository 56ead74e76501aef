// Through the real `kestrova --serve`: API calls to a server that never
// answers wait on their own pool, and the workspaces are saved and loaded
// meanwhile.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/process_tree.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"

namespace kestrova::data_cards {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using test_support::PageClient;

// More calls than the task pool has workers on any machine this runs on.
constexpr int kHangingCalls = 16;

json snapshot_named(const std::string& name) {
    json node = {{"id", "n1"},
                 {"position", {{"x", 0}, {"y", 0}}},
                 {"data", {{"name", "A"}, {"role", "Livre"}, {"instructions", ""}, {"cwd", "/"}, {"tool", "claude"}}}};
    json workspace = {{"id", "w1"}, {"name", name}, {"instructions", ""}, {"nodes", {node}}, {"edges", json::array()}};
    return {{"version", 1}, {"global", ""}, {"workspaces", {workspace}}};
}

TEST(ApiSendServe, CallsThatNeverGetAnAnswerHoldNoSaveOrLoad) {
    TempHome home;
    // The system completes connections to a listener on its own: the calls
    // connect, send and then wait for an answer that never comes.
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});
    silent.listen(kHangingCalls * 2);
    const std::string base = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port());

    test_support::Served served = test_support::serve();
    ASSERT_NE(served.port, 0);
    PageClient page(served.port, served.token);
    const json card = {{"id", "api1"}, {"name", "Lenta"}, {"baseUrl", base}};
    std::set<std::uint64_t> calls;
    for (int i = 0; i < kHangingCalls; ++i)
        calls.insert(page.send_call("api_send", {{"card", card}, {"call", {{"method", "GET"}, {"path", "/espera"}}}}));

    std::set<std::uint64_t> answered_calls;
    const auto note = [&](const test_support::PageMessage& message) {
        if (message.header.value("type", "") == "reply") answered_calls.insert(message.header.value("id", 0u));
    };
    const json saved =
        page.await_reply(page.send_call("workspaces_save", {{"snapshot", snapshot_named("Salvo")}}), note);
    EXPECT_EQ(saved["ok"], true) << saved;
    const json loaded = page.await_reply(page.send_call("workspaces_load"), note);
    EXPECT_EQ(loaded["value"]["state"]["workspaces"][0]["name"], "Salvo") << loaded;
    // Both answered while every call still waited for its server.
    EXPECT_TRUE(answered_calls.empty());

    platform::stop_child_process(served.process, {1, std::chrono::milliseconds(1)});
}

}  // namespace
}  // namespace kestrova::data_cards
