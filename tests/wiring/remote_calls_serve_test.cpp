// Through the real `kestrova --serve`: calls that wait on remotes that never
// answer (git pulls, database checks, API calls) hold no save or load, and a
// call to a live API answers however many wait.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "platform/process_tree.hpp"
#include "tests/data_cards/api_standin.hpp"
#include "tests/git/git_fixture.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/silent_listener.hpp"

namespace kestrova::wiring {
namespace {

using nlohmann::json;
using test_support::PageClient;
using test_support::PageMessage;

// More calls than the task pool has workers on any machine this runs on.
constexpr int kHangingCalls = 16;

json snapshot_named(const std::string& name) {
    json node = {{"id", "n1"},
                 {"position", {{"x", 0}, {"y", 0}}},
                 {"data", {{"name", "A"}, {"role", "Livre"}, {"instructions", ""}, {"cwd", "/"}, {"tool", "claude"}}}};
    json workspace = {{"id", "w1"}, {"name", name}, {"instructions", ""}, {"nodes", {node}}, {"edges", json::array()}};
    return {{"version", 1}, {"global", ""}, {"workspaces", {workspace}}};
}

json api_call_to(const std::string& base, const std::string& path) {
    return {{"card", {{"id", "api1"}, {"name", "API"}, {"baseUrl", base}}},
            {"call", {{"method", "GET"}, {"path", path}}}};
}

// Ends the program under test when the test still runs after a generous
// bound: a call that never gets its answer then fails the test instead of
// hanging it.
class Watchdog {
public:
    Watchdog(pid_t pid, std::chrono::seconds bound)
        : thread_([this, pid, bound] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, bound, [this] { return over_; })) ::kill(pid, SIGKILL);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false;
    std::thread thread_;
};

class RemoteCallsServe : public ::testing::Test {
protected:
    RemoteCallsServe() { git_test::private_git_config(home_); }
    ~RemoteCallsServe() override { platform::stop_child_process(served_.process, {1, std::chrono::milliseconds(1)}); }

    // The program reads the usage of accounts from the silent remote too.
    bool usage_service_from(const test_support::SilentListener& silent) {
        home_.set("KESTROVA_ACCOUNT_USAGE_URL", "http://" + silent.address());
        return true;
    }

    TempHome home_;
    test_support::SilentListener silent_;
    bool usage_service_ = usage_service_from(silent_);
    test_support::Served served_ = test_support::serve();
    Watchdog watchdog_{served_.process.pid(), std::chrono::seconds(180)};
};

TEST_F(RemoteCallsServe, CallsThatNeverGetAnAnswerHoldNoSaveOrLoad) {
    struct Row {
        const char* label;
        const char* command;
        // The arguments of call `i` against the silent remote's address.
        std::function<json(int, const std::string&)> args;
    } rows[] = {
        {"git pulls", "git_pull",
         [&](int i, const std::string& address) {
             const auto repo = home_.root() / ("repo" + std::to_string(i));
             return json{{"root", git_test::pulling_from(repo, "git://" + address + "/app.git")}};
         }},
        {"database checks", "database_check",
         [](int, const std::string& address) {
             const auto port = std::stoi(address.substr(address.find(':') + 1));
             return json{{"card", {{"alias", "lento"}, {"engine", "redis"}, {"host", "127.0.0.1"}, {"port", port}}}};
         }},
        {"API calls", "api_send",
         [](int, const std::string& address) { return api_call_to("http://" + address, "/espera"); }},
        {"account usage readings", "account_usage",
         [&](int i, const std::string&) {
             const auto dir = home_.root() / ("conta" + std::to_string(i));
             git_test::write(dir / ".credentials.json", R"({"claudeAiOauth":{"accessToken":"token-de-teste"}})");
             return json{{"tool", "claude"}, {"dir", dir.string()}};
         }},
    };
    ASSERT_NE(served_.port, 0);
    PageClient page(served_.port, served_.token);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        silent_.silence();
        // Every call's fixture first, then the calls together: each remote
        // bound (git's 20 s of silence) starts as its call connects, and
        // making the next repositories on a busy machine must not spend it.
        std::vector<json> calls;
        for (int i = 0; i < kHangingCalls; ++i) calls.push_back(row.args(i, silent_.address()));
        std::set<std::uint64_t> hanging;
        for (const auto& args : calls) hanging.insert(page.send_call(row.command, args));
        // Under way: as many as their pool runs at once wait on the remote.
        ASSERT_TRUE(silent_.wait_connections(std::min<std::size_t>(kHangingCalls, app::kRemoteThreads)));

        std::set<std::uint64_t> answered;
        const auto note = [&](const PageMessage& message) {
            if (message.header.value("type", "") == "reply") answered.insert(message.header.value("id", 0u));
        };
        const json before = page.await_reply(page.send_call("workspaces_load"), note);
        const json saved = page.await_reply(
            page.send_call("workspaces_save",
                           {{"snapshot", snapshot_named(row.label)}, {"revision", before["value"]["revision"]}}),
            note);
        EXPECT_EQ(saved["ok"], true) << saved;
        const json loaded = page.await_reply(page.send_call("workspaces_load"), note);
        EXPECT_EQ(loaded["value"]["state"]["workspaces"][0]["name"], row.label) << loaded;
        // Both answered while every call still waited for its remote.
        EXPECT_TRUE(answered.empty());

        // The remote hangs up: every call ends and answers.
        silent_.release();
        for (auto call : hanging)
            if (!answered.contains(call)) page.await_reply(call, note);
    }
}

// Neither the API calls waiting on a silent server nor the provider calls
// filling the pool of HTTP calls hold a call to a live API.
TEST_F(RemoteCallsServe, ALiveApiAnswersWhileAHundredCallsWait) {
    constexpr int kWaiting = 100;
    data_cards::testing::ApiStandin live;
    test_support::SilentListener silent_api;
    test_support::SilentListener silent_provider;
    ASSERT_NE(served_.port, 0);
    PageClient page(served_.port, served_.token);
    const json provider = {
        {"name", "Lento"}, {"baseUrl", "http://" + silent_provider.address() + "/v1"}, {"model", "m"}};
    for (std::size_t i = 0; i < app::kRemoteThreads + 2; ++i)
        page.send_call("ai_provider_test", {{"provider", provider}, {"key", "chave"}});
    for (int i = 0; i < kWaiting; ++i)
        page.send_call("api_send", api_call_to("http://" + silent_api.address(), "/espera"));
    ASSERT_TRUE(silent_provider.wait_connections(app::kRemoteThreads));
    ASSERT_TRUE(silent_api.wait_connections(kWaiting));

    std::set<std::uint64_t> answered;
    const json reply =
        page.await_reply(page.send_call("api_send", api_call_to(live.url(), "/echo")), [&](const PageMessage& message) {
            if (message.header.value("type", "") == "reply") answered.insert(message.header.value("id", 0u));
        });
    EXPECT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["value"]["status"], 200) << reply;
    EXPECT_TRUE(answered.empty());
}

}  // namespace
}  // namespace kestrova::wiring
