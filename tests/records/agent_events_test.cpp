/*
 * Checks the JSON text written for agent events, snapshots and stopped chats, and the reading and
 * writing of permission answers. Record fields keep their declared order, while payloads and
 * answers pass through JSON objects that sort their keys. The comparisons are on exact text, so a
 * renamed or moved key fails here.
 */
#include <gtest/gtest.h>

#include "base/record/record_io.hpp"
#include "records/agent_events.hpp"

namespace kestrova::records {
namespace {

std::string written(const AgentEvent& event) {
    std::string out;
    agent_event_write_json(out, event);
    return out;
}

TEST(AgentEventWriting, KeysInDeclaredOrderPayloadKeysInByteOrder) {
    // The payload is given with text before rootId and must come out the other way round. seq is
    // not given and is written as 0.
    AgentEvent event{"2f1e0c4a-1b2c-4d3e-8f90-a1b2c3d4e5f6",
                     1765634400123,
                     "text",
                     "inst-1",
                     std::nullopt,
                     nlohmann::json{{"text", "olá \"x\""}, {"rootId", "r1"}}};
    EXPECT_EQ(written(event),
              R"({"id":"2f1e0c4a-1b2c-4d3e-8f90-a1b2c3d4e5f6","time":1765634400123,"kind":"text",)"
              R"("instanceId":"inst-1","linkId":null,"payload":{"rootId":"r1","text":"olá \"x\""},"seq":0})");
    // The same event is changed in place, and only the tail of its text is compared, from linkId
    // onwards.
    event.link_id = "link-9";
    event.payload = {{"state", agent_state_name(AgentState::approval)}};
    event.seq = 42;
    EXPECT_NE(written(event).find(R"("linkId":"link-9","payload":{"state":"approval"},"seq":42})"), std::string::npos);
}

TEST(AgentSnapshotWriting, EmptyAndFilled) {
    // With nothing to report, both keys are still present, as an empty object and an empty list.
    EXPECT_EQ(agent_snapshot_write_json({}, {}), R"({"states":{},"history":[]})");
    AgentEvent event{"e", 5, "state", "a", std::nullopt, {{"state", "idle"}}};
    EXPECT_EQ(agent_snapshot_write_json({{"a", AgentState::idle}, {"b", AgentState::error}}, {event}),
              R"({"states":{"a":"idle","b":"error"},"history":[{"id":"e","time":5,"kind":"state",)"
              R"("instanceId":"a","linkId":null,"payload":{"state":"idle"},"seq":0}]})");
}

TEST(ChatStopResultWriting, ListsInCollectedOrder) {
    EXPECT_EQ(chat_stop_result_write_json({}, {}), R"({"agents":[],"tasks":[]})");
    // The names are deliberately unsorted: z must stay before a, and t2 before t1.
    EXPECT_EQ(chat_stop_result_write_json({"z", "a"}, {"t2", "t1"}), R"({"agents":["z","a"],"tasks":["t2","t1"]})");
}

TEST(PermissionAnswers, ReadAsMapAndWrittenWithQuestionsInByteOrder) {
    auto answers = from_value_ref<PermissionAnswers>(nlohmann::json::parse(R"({"b":["x","y"],"a":[]})"));
    EXPECT_EQ(permission_answers_to_value(answers).dump(), R"({"a":[],"b":["x","y"]})");
    // Each question needs a list, even for a single answer. A bare string is refused by throwing.
    EXPECT_THROW(from_value_ref<PermissionAnswers>(nlohmann::json::parse(R"({"a":"x"})")), ReadError);
}

}  // namespace
}  // namespace kestrova::records
