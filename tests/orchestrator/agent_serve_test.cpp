// Through the real `kestrova --serve`, a page configures an agent, opens it,
// sends a task and watches its events, with the test adapter as its tool.

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "tests/orchestrator/adapter_harness.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"

namespace kestrova::orchestrator {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::PageClient;
using test_support::PageMessage;

// The page's stream of kestrova-agent events.
class AgentPage {
public:
    explicit AgentPage(PageClient& page) : page_(page) {}

    json call(std::string_view cmd, const json& args = json::object()) {
        return page_.await_reply(page_.send_call(cmd, args), [this](const PageMessage& m) { take(m); });
    }
    // The first event of the kind on `id` not yet handed out.
    json next(const std::string& kind, const std::string& id = "a1") {
        for (;;) {
            for (std::size_t i = seen_; i < events_.size(); ++i)
                if (events_[i]["kind"] == kind && events_[i]["instanceId"] == id) {
                    seen_ = i + 1;
                    return events_[i];
                }
            take(page_.read());
        }
    }

private:
    void take(const PageMessage& message) {
        if (!message.binary && message.header["type"] == "event" && message.header["event"] == "kestrova-agent")
            events_.push_back(message.header["payload"]);
    }

    PageClient& page_;
    std::vector<json> events_;
    std::size_t seen_ = 0;
};

TEST(AgentServe, APageConfiguresOpensSendsAndWatches) {
    TempHome home;
    home.set("KESTROVA_TEST_ADAPTER_PLAN", json{{"echo", false}}.dump());
    test_support::Served served = test_support::serve(test_support::program_with_adapter(
        test_support::built_program(), home.root() / "bin", testing::test_adapter_script()));
    ASSERT_NE(served.port, 0);
    PageClient client(served.port, served.token);
    client.send_ready();
    AgentPage page(client);

    const json agent = {
        {"id", "a1"}, {"workspaceId", "w1"}, {"name", "Ana"}, {"tool", "claude"}, {"cwd", home.home().string()}};
    EXPECT_EQ(page.call("agent_configure", {{"graph", {{"agents", {agent}}, {"links", json::array()}}}})["ok"], true);
    EXPECT_EQ(page.call("agent_send", {{"id", "a1"}, {"text", "cedo"}})["error"],
              "Abra a sessão coordenada de a1 antes de enviar a tarefa.");
    EXPECT_EQ(page.call("agent_start", {{"id", "a1"}})["ok"], true);
    while (page.next("state")["payload"]["state"] != "idle") {
    }
    EXPECT_EQ(page.call("agent_send", {{"id", "a1"}, {"text", "olá"}})["ok"], true);
    const json task = page.next("task");
    EXPECT_EQ(task["payload"]["text"], "olá");
    EXPECT_EQ(task["linkId"], nullptr);
    EXPECT_EQ(page.next("text")["payload"]["text"], "olá");
    const json result = page.next("result");
    EXPECT_EQ(result["payload"]["error"], false);
    EXPECT_EQ(result["payload"]["rootId"], task["payload"]["rootId"]);
    EXPECT_EQ(page.next("flow_report")["payload"]["interrupted"], false);

    const json snapshot = page.call("agent_snapshot")["value"];
    EXPECT_EQ(snapshot["states"], (json{{"a1", "idle"}}));
    EXPECT_TRUE(std::ranges::any_of(snapshot["history"], [](const json& e) { return e["kind"] == "result"; }));
    // A page that loads again rebuilds the conversation, streamed answer included.
    const json kept = page.call("agent_conversation", {{"id", "a1"}})["value"];
    std::vector<std::string> kinds;
    for (const auto& e : kept["events"]) kinds.push_back(e["kind"]);
    EXPECT_THAT(kinds, ::testing::IsSupersetOf({"state", "task", "text", "result", "flow_report"}));
    EXPECT_EQ(kept["conversationFrom"], 0);
    // Every live event so far is numbered within what the answer holds.
    EXPECT_GE(task["seq"], 1u);
    EXPECT_LE(task["seq"], kept["through"]);
    EXPECT_EQ(page.call("agent_stop", {{"id", "a1"}})["ok"], true);
    EXPECT_EQ(page.call("agent_snapshot")["value"]["states"], (json{{"a1", "stopped"}}));

    // Another change of the graph keeps it for the next reload; the instance
    // removed from the graph takes its log with it.
    json other = agent;
    other["id"] = "a2";
    const auto configure = [&](const json& agents) {
        return page.call("agent_configure", {{"graph", {{"agents", agents}, {"links", json::array()}}}});
    };
    const auto conversation = [&] {
        json value = page.call("agent_conversation", {{"id", "a1"}})["value"];
        value.erase("through");
        return value;
    };
    const json stopped = conversation();
    EXPECT_EQ(configure(json::array({agent, other}))["ok"], true);
    EXPECT_EQ(conversation(), stopped);
    EXPECT_EQ(configure(json::array({other}))["ok"], true);
    EXPECT_EQ(conversation(), (json{{"events", json::array()}, {"conversationFrom", 0}}));
    platform::stop_child_process(served.process, {1, std::chrono::milliseconds(1)});
}

}  // namespace
}  // namespace kestrova::orchestrator
