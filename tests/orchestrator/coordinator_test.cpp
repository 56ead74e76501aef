// The Coordinator's record, lock and event stream, without processes.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "orchestrator/agent_event_emit.hpp"
#include "orchestrator/card_snapshot.hpp"
#include "orchestrator/coordinator.hpp"
#include "orchestrator/coordinator_lookups.hpp"
#include "orchestrator/session_start.hpp"

namespace kestrova::orchestrator {
namespace {

// Exercises the Coordinator through a recording sink. Here an event has reached the sink by the
// time the emit returns, so tests read sent_ and the history side by side while they still hold
// the lock. The history is a shortened record: it has a size limit, leaves out transient events
// and cuts long texts, while the sink gets everything in full. The remaining tests cover flows, a
// poisoned lock, lookups, the process-wide slot and card setups.
std::shared_ptr<Coordinator> with_sink(std::function<void(const records::AgentEvent&)> sink) {
    CoordinatorEnv env;
    env.sink = std::move(sink);
    return std::make_shared<Coordinator>(std::move(env));
}

class CoordinatorTest : public ::testing::Test {
protected:
    // The sink writes to sent_ only when an event is emitted, by which time the whole fixture has
    // been constructed.
    std::shared_ptr<Coordinator> coordinator_ =
        with_sink([this](const records::AgentEvent& event) { sent_.push_back(event); });
    std::vector<records::AgentEvent> sent_;

    // Needs a Coordinator that is not poisoned, since the result of lock() is taken without a
    // check. The caller owns the lock until the returned object is destroyed.
    CoordinatorLock lock() { return std::move(*coordinator_->lock()); }
};

TEST_F(CoordinatorTest, HistoryKeepsTheLastEventsButNoTransientOnes) {
    auto held = lock();
    // These 161 events are one too many for the history, so it drops n = 0 and runs from 1 to 160.
    for (int i = 0; i < 161; ++i) agent_event_emit(held, "result", "a1", std::nullopt, {{"n", i}});
    agent_event_emit(held, "text", "a1", std::nullopt, {{"text", "parcial"}});
    ASSERT_EQ(held->history.size(), kHistoryLimit);
    EXPECT_EQ(held->history.front().payload["n"], 1);
    EXPECT_EQ(held->history.back().payload["n"], 160);
    // The sink got the 161 results plus the transient text, which is missing from the history.
    EXPECT_EQ(sent_.size(), 162u);
    EXPECT_EQ(sent_.back().kind, "text");
}

TEST_F(CoordinatorTest, OnlyTheHistoryCopyOfALongTextIsCut) {
    // A two-byte character straddles byte 24,000.
    const std::string text = std::string(23'999, 'a') + "é" + std::string(6'000, 'b');
    auto held = lock();
    agent_event_emit(held, "result", "a1", "l1", {{"text", text}});
    EXPECT_EQ(sent_.back().payload["text"], text);
    EXPECT_EQ(sent_.back().link_id, "l1");
    // Byte 24,000 falls inside the é, so the cut moves back to 23,999 and drops the whole
    // character instead of leaving half of it.
    EXPECT_EQ(held->history.back().payload["text"], std::string(23'999, 'a') + "\n[conteúdo truncado]");
    EXPECT_EQ(sent_.back().id.size(), 36u);
    EXPECT_GT(sent_.back().time, 0u);
}

TEST_F(CoordinatorTest, InterruptingKindsMarkTheirFlow) {
    auto held = lock();
    held->flows["r1"];
    // An event without a rootId belongs to no flow, and the next one names another flow, so r1
    // stays unmarked after both.
    agent_event_emit(held, "needs_attention", "a1", std::nullopt, {{"message", "x"}});
    agent_event_emit(held, "needs_attention", "a1", std::nullopt, {{"rootId", "r9"}});
    EXPECT_FALSE(held->flows["r1"].interrupted);
    agent_event_emit(held, "limit", "a1", std::nullopt, {{"rootId", "r1"}});
    EXPECT_TRUE(held->flows["r1"].interrupted);
}

TEST_F(CoordinatorTest, AFailingSinkLeavesTheEventInTheHistory) {
    auto coordinator = with_sink([](const records::AgentEvent&) { throw std::runtime_error("janela fechada"); });
    auto held = std::move(*coordinator->lock());
    // The sink throws during this call. The exception must not come out of it, and the event must
    // still be recorded, although no session has this id.
    agent_state_set(held, "sem-sessão", records::AgentState::stopped);
    ASSERT_EQ(held->history.size(), 1u);
    EXPECT_EQ(held->history.back().payload, nlohmann::json({{"state", "stopped"}}));
}

TEST_F(CoordinatorTest, AHolderThatFailsInsidePoisonsTheLock) {
    try {
        auto held = lock();
        // Leaves the block with the lock held, so held is destroyed by the unwinding, which
        // poisons the Coordinator for later callers.
        throw std::runtime_error("falhou");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(coordinator_->lock());
    EXPECT_EQ(agent_start_session(*coordinator_, "a1", false), std::string(kPoisonedLock));
}

TEST_F(CoordinatorTest, LookupsFallBackToTheId) {
    auto held = lock();
    records::AgentConfig ana;
    ana.id = "a1";
    ana.name = "Ana";
    held->agents = {ana};
    EXPECT_EQ(agent_display_name(held.state(), "a1"), "Ana");
    // An unknown id is returned as it is, so a message can still name the agent.
    EXPECT_EQ(agent_display_name(held.state(), "x"), "x");
    EXPECT_EQ(session_lookup(held.state(), "a1"), nullptr);
}

TEST(CoordinatorSlot, TheFirstCoordinatorStaysAndCardToolEventsReachIt) {
    // Shared with the sink by value, because the Coordinator in the slot outlives this test and
    // could still call it.
    auto sent = std::make_shared<std::vector<std::string>>();
    CoordinatorEnv env;
    env.sink = [sent](const records::AgentEvent& e) { sent->push_back(e.kind); };
    // Must be the first coordinator_new of the process: the slot keeps the first one, and the
    // checks below expect it to be this one.
    auto first = coordinator_new(std::move(env));
    auto second = coordinator_new({});
    EXPECT_EQ(coordinator_slot(), first);
    EXPECT_NE(coordinator_slot(), second);
    // Takes no Coordinator and finds it through the slot, so the event must arrive at the first
    // one's sink.
    emit_card_tool_event("card", "a1", {{"tool", "log_ler"}});
    EXPECT_EQ(*sent, std::vector<std::string>{"card"});
}

TEST(CardSnapshot, ChangesTheCardToolsReadAtCallTimeNeedNoNewSetup) {
    // The edits below change the API and the log at index 0, so one of each has to exist.
    records::AgentConfig config;
    records::ApiLink api;
    api.id = "p1";
    api.name = "API";
    api.base_url = "https://a.example";
    config.apis = {api};
    records::LogLink log;
    log.id = "l1";
    log.name = "log";
    log.command = "tail -f x";
    config.logs = {log};
    const CardSnapshot before = card_snapshot_of(config);

    struct Case {
        const char* name;
        std::function<void(records::AgentConfig&)> edit;
        // True for what the card tools read at call time, such as the token, headers and log
        // folder; false for what is fixed in the setup, such as the base URL, command or model.
        bool equal;
    };
    const std::vector<Case> cases{
        {"API auth", [](auto& c) { c.apis[0].auth.token = "novo"; }, true},
        {"API headers",
         [](auto& c) {
             c.apis[0].headers.push_back({"X", "1", true});
         },
         true},
        {"log cwd", [](auto& c) { c.logs[0].cwd = "/outro"; }, true},
        {"board record while the board is off", [](auto& c) { c.board_record = true; }, true},
        {"API base URL", [](auto& c) { c.apis[0].base_url = "https://b.example"; }, false},
        {"log command", [](auto& c) { c.logs[0].command = "tail -f y"; }, false},
        {"model", [](auto& c) { c.model = "outro"; }, false},
        {"folder description",
         [](auto& c) {
             c.folders.push_back({"f", "/p", "d", std::nullopt});
         },
         false},
    };
    for (const auto& c : cases) {
        // A new copy per case keeps the edits from adding up, so a difference comes from this case
        // alone.
        records::AgentConfig changed = config;
        c.edit(changed);
        EXPECT_EQ(card_snapshots_equal(before, card_snapshot_of(changed)), c.equal) << c.name;
    }
}

}  // namespace
}  // namespace kestrova::orchestrator
