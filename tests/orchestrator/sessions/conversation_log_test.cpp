// What an instance's log keeps for a page that loads again.
#include "orchestrator/sessions/conversation_log.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrova::orchestrator {
namespace {

using nlohmann::json;

// The serial number is static, so ids keep rising across all the tests of one run. That is why the
// tests below compare kinds and payloads, never ids.
records::AgentEvent event(const std::string& kind, json payload, const std::string& instance = "a1",
                          std::optional<std::string> link = std::nullopt) {
    static int serial = 0;
    return {"e" + std::to_string(++serial), 1, kind, instance, std::move(link), std::move(payload)};
}

// Parses the text the log writes, so the checks cover the serialized form a page would receive
// rather than the state's own fields.
json logged(const CoordinatorState& state, const std::string& instance = "a1") {
    return json::parse(conversation_log_write_json(state, instance, 0));
}

std::vector<std::string> kinds(const json& log) {
    std::vector<std::string> out;
    for (const auto& e : log["events"]) out.push_back(e["kind"]);
    return out;
}

TEST(ConversationLog, KeepsOneTextPerAnswerAndLeavesOutTheNoise) {
    CoordinatorState state;
    for (const auto& e :
         {event("state", {{"state", "idle"}}), event("task", {{"text", "olá"}}), event("text", {{"text", "Bom "}}),
          event("text", {{"text", "dia"}}), event("diagnostic", {{"text", "ruído"}}),
          event("tool_use", {{"name", "Read"}}), event("text", {{"text", "!"}}),
          event("text", {{"text", "de outro"}}, "a2"), event("result", {{"text", "Bom dia!"}, {"error", false}})})
        conversation_log_keep(state, e);
    // Nine events went in. The diagnostic is dropped and the "a2" text lands in that instance's
    // own log, while "Bom " and "dia" join into one text at index 2. The tool_use ends that
    // answer, so "!" starts a new text at index 4.
    const json log = logged(state);
    EXPECT_EQ(kinds(log), (std::vector<std::string>{"state", "task", "text", "tool_use", "text", "result"}));
    EXPECT_EQ(log["events"][2]["payload"]["text"], "Bom dia");
    EXPECT_EQ(log["events"][4]["payload"]["text"], "!");
    EXPECT_EQ(log["conversationFrom"], 0);
    EXPECT_EQ(kinds(logged(state, "a2")), (std::vector<std::string>{"text"}));
}

TEST(ConversationLog, AClearedConversationKeepsTheSessionsStateAndANewOpenForgetsAll) {
    CoordinatorState state;
    conversation_log_keep(state, event("login_required", {{"tool", "codex"}}));
    conversation_log_keep(state, event("task", {{"text", "antes"}}));
    conversation_log_cleared(state, "a1");
    conversation_log_keep(state, event("task", {{"text", "depois"}}));
    json log = logged(state);
    EXPECT_EQ(log["events"].size(), 3u);
    // Clearing removes nothing. It only marks where the conversation now begins: two events came
    // before it, so the mark is 2, the index of "depois".
    EXPECT_EQ(log["conversationFrom"], 2);

    // Starting again, unlike clearing, drops the events and takes the mark back to 0.
    conversation_log_start(state, "a1");
    log = logged(state);
    EXPECT_EQ(log["events"], json::array());
    EXPECT_EQ(log["conversationFrom"], 0);
}

TEST(ConversationLog, ALongSessionForgetsItsOldestEventsAndKeepsTheClearMarkInPlace) {
    CoordinatorState state;
    conversation_log_keep(state, event("task", {{"text", "primeira"}}));
    conversation_log_cleared(state, "a1");
    // With "primeira" already kept, this loop goes one event past the limit, so the oldest is
    // dropped. The mark stood at 1, just after "primeira", and has to move down to 0 to keep
    // pointing at the event "0".
    for (std::size_t i = 0; i < kConversationEventLimit; ++i)
        conversation_log_keep(state, event("task", {{"text", std::to_string(i)}}));
    const json log = logged(state);
    EXPECT_EQ(log["events"].size(), kConversationEventLimit);
    EXPECT_EQ(log["events"][0]["payload"]["text"], "0");
    EXPECT_EQ(log["conversationFrom"], 0);
}

TEST(ConversationLog, LargePayloadsPushOutTheOldestEventsButNeverTheNewest) {
    CoordinatorState state;
    // By text alone three of these nearly or exactly fill the limit. The two events expected below
    // mean that a third does not fit beside the others, so "1" and "2" go.
    const std::string large(kConversationByteLimit / 3, 'x');
    for (const char* id : {"1", "2", "3", "4"})
        conversation_log_keep(state, event("tool_result", {{"id", id}, {"text", large}}));
    json log = logged(state);
    ASSERT_EQ(log["events"].size(), 2u);
    EXPECT_EQ(log["events"][0]["payload"]["id"], "3");

    // Streamed text grows the kept answer and counts too.
    conversation_log_start(state, "a1");
    conversation_log_keep(state, event("task", {{"text", "antes"}}));
    // The three pieces join into one text event. Its growth pushes out the earlier task, but the
    // text itself stays because it is the newest.
    for (int i = 0; i < 3; ++i) conversation_log_keep(state, event("text", {{"text", large}}));
    log = logged(state);
    ASSERT_EQ(log["events"].size(), 1u);
    EXPECT_EQ(log["events"][0]["kind"], "text");
}

// The graph decides: an instance it no longer holds loses its log, the ones
// it holds keep theirs.
TEST(ConversationLog, AnInstanceThatLeavesTheGraphTakesItsLogWithIt) {
    CoordinatorState state;
    for (const char* id : {"a1", "a2"}) {
        state.agents.push_back({.id = id});
        conversation_log_keep(state, event("task", {{"text", "olá"}}, id));
    }
    state.agents.erase(state.agents.begin());
    conversation_logs_of_configured_only(state);
    EXPECT_EQ(logged(state, "a1")["events"], json::array());
    EXPECT_EQ(kinds(logged(state, "a2")), (std::vector<std::string>{"task"}));
    // Reading an absent log also gives an empty list, so only this check shows that the entry
    // itself is gone.
    EXPECT_FALSE(state.conversations.contains("a1"));
}

}  // namespace
}  // namespace kestrova::orchestrator
