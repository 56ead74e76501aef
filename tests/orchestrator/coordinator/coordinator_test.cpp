// The Coordinator's record, lock and event stream, without processes.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orchestrator/coordinator/card_snapshot.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/conversation_log.hpp"
#include "orchestrator/sessions/session_start.hpp"

namespace kestrova::orchestrator {
namespace {

// Exercises the Coordinator through a recording sink in place of a window. An emit made under the
// lock changes the history and flows at once, while the sink gets the event when the lock is
// released. Tests therefore inspect the record through held and close that scope before they look
// at what was sent. Two tests run real threads to check delivery order and the numbering of a
// conversation's events; others cover a failing sink, a poisoned lock, the process-wide slot and
// the comparison of card setups.
std::shared_ptr<Coordinator> with_sink(std::function<void(const records::AgentEvent&)> sink) {
    CoordinatorEnv env;
    env.sink = std::move(sink);
    return std::make_shared<Coordinator>(std::move(env));
}

class CoordinatorTest : public ::testing::Test {
protected:
    // The sink touches sent_ only when an event is delivered, so it does no harm that sent_ is
    // constructed after the Coordinator.
    std::shared_ptr<Coordinator> coordinator_ =
        with_sink([this](const records::AgentEvent& event) { sent_.push_back(event); });
    std::vector<records::AgentEvent> sent_;

    // Hands the lock to the caller, who releases it by letting the result go out of scope. It must
    // not be used on a poisoned Coordinator, where there is no value to take.
    CoordinatorLock lock() { return std::move(*coordinator_->lock()); }
};

TEST_F(CoordinatorTest, HistoryKeepsTheLastEventsButNoTransientOnes) {
    {
        auto held = lock();
        // Emits n from 0 to 160, one more than the history holds, so only n = 0 falls out and the
        // front becomes 1.
        for (int i = 0; i < 161; ++i) agent_event_emit(held, "result", "a1", std::nullopt, {{"n", i}});
        // A text event is transient: it reaches the sink but takes no place in the history, whose
        // back stays at 160.
        agent_event_emit(held, "text", "a1", std::nullopt, {{"text", "parcial"}});
        ASSERT_EQ(held->history.size(), kHistoryLimit);
        EXPECT_EQ(held->history.front().payload["n"], 1);
        EXPECT_EQ(held->history.back().payload["n"], 160);
    }
    // All 161 results and the one text were delivered, including the result that the history has
    // dropped.
    EXPECT_EQ(sent_.size(), 162u);
    EXPECT_EQ(sent_.back().kind, "text");
}

TEST_F(CoordinatorTest, OnlyTheHistoryCopyOfALongTextIsCut) {
    // A two-byte character straddles byte 24,000.
    const std::string text = std::string(23'999, 'a') + "é" + std::string(6'000, 'b');
    {
        auto held = lock();
        agent_event_emit(held, "result", "a1", "l1", {{"text", text}});
        // The text has 23,999 + 2 + 6,000 = 30,001 bytes. A cut at 24,000 would keep half of the
        // é, so the whole character goes and 23,999 bytes remain before the marker.
        EXPECT_EQ(held->history.back().payload["text"], std::string(23'999, 'a') + "\n[conteúdo truncado]");
    }
    EXPECT_EQ(sent_.back().payload["text"], text);
    EXPECT_EQ(sent_.back().link_id, "l1");
    // The emit fills in the id and the time itself; the caller passes neither.
    EXPECT_EQ(sent_.back().id.size(), 36u);
    EXPECT_GT(sent_.back().time, 0u);
}

// The sink may be slow or reach the page's thread: it never runs while the
// state is locked, and its events still come in the order the holders made them.
// Set while this thread holds the Coordinator's lock.
thread_local bool holding = false;

// First checks a single event on one thread, then the order across four threads that compete for
// the lock.
TEST(CoordinatorEvents, ReachTheSinkAfterTheLockIsReleasedInOrder) {
    // Atomic because the sink counts before it takes sent_mutex.
    std::atomic<int> under_lock = 0;
    std::mutex sent_mutex;
    std::vector<int> sent;
    CoordinatorEnv env;
    env.sink = [&](const records::AgentEvent& event) {
        if (holding) ++under_lock;
        std::lock_guard guard(sent_mutex);
        sent.push_back(event.payload["n"].get<int>());
    };
    auto coordinator = std::make_shared<Coordinator>(std::move(env));
    {
        auto held = std::move(*coordinator->lock());
        holding = true;
        agent_event_emit(held, "result", "a1", std::nullopt, {{"n", -1}});
        EXPECT_TRUE(sent.empty());
        // Must be cleared before held goes out of scope: the release delivers the event, and a
        // flag still set would count it as sent under the lock.
        holding = false;
    }
    // Needs no wait, because the event has been delivered by the time the release is over.
    EXPECT_EQ(sent, std::vector<int>{-1});

    constexpr int kThreads = 4, kEach = 200;
    int made = 0;  // guarded by the Coordinator's lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto held = std::move(*coordinator->lock());
                holding = true;
                // The number is taken and the event emitted under the same lock, so n follows the
                // order of the holders, whichever thread each one is.
                agent_event_emit(held, "state", "a1", std::nullopt, {{"n", made++}});
                holding = false;
            }
        });
    // After the joins no thread writes to sent any more, so it is read below without its mutex.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(sent.size(), 1u + kThreads * kEach);
    // Entry 0 is the -1 from the first part, so entry 1 must be 0 and entry 800 must be 799. A
    // swapped, lost or repeated event breaks the run.
    for (std::size_t i = 1; i < sent.size(); ++i) ASSERT_EQ(sent[i], static_cast<int>(i) - 1) << i;
    EXPECT_EQ(under_lock, 0);
}

// A page takes a conversation up while a flow goes on emitting: the answer
// and a later event may reach it in either order, so the answer's number must
// split the events it holds from those it lacks.
TEST(CoordinatorEvents, AConversationHoldsExactlyTheEventsNumberedUpToItsThrough) {
    std::mutex sent_mutex;
    std::map<std::string, std::uint64_t> numbers;  // event id -> number, as the page gets them
    CoordinatorEnv env;
    env.sink = [&](const records::AgentEvent& event) {
        std::lock_guard guard(sent_mutex);
        numbers.emplace(event.id, event.seq);
    };
    auto coordinator = std::make_shared<Coordinator>(std::move(env));
    // 300 events exceed the 160 the history holds, so an answer taken late must contain more than
    // the history alone could give.
    constexpr int kEvents = 300, kReads = 60;
    std::thread flow([&] {
        for (int i = 0; i < kEvents; ++i) {
            auto held = std::move(*coordinator->lock());
            agent_event_emit(held, "task", "a1", std::nullopt, {{"text", std::to_string(i)}});
        }
    });
    struct Answer {
        std::uint64_t through;
        std::set<std::string> held;
    };
    std::vector<Answer> answers;
    for (int read = 0; read < kReads; ++read) {
        auto held = std::move(*coordinator->lock());
        // The log is written under the lock, so no event can be emitted between collecting the
        // events and fixing the number they reach.
        const auto answer = nlohmann::json::parse(conversation_log_write_json(held.state(), "a1", held.announced()));
        Answer taken{answer["through"].get<std::uint64_t>(), {}};
        for (const auto& event : answer["events"]) taken.held.insert(event["id"].get<std::string>());
        answers.push_back(std::move(taken));
    }
    // The flow must have finished before numbers is read without its mutex and counted.
    flow.join();
    // emplace ignores an id it already has, so a full count also shows that no two events share an
    // id.
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kEvents));
    // Checks both directions: with a through of 120, event 120 must be in the answer and event 121
    // must not.
    for (const auto& answer : answers)
        for (const auto& [id, number] : numbers)
            ASSERT_EQ(answer.held.contains(id), number <= answer.through) << id << " #" << number;
}

TEST_F(CoordinatorTest, InterruptingKindsMarkTheirFlow) {
    auto held = lock();
    // Creates the flow, not interrupted, so that there is something to mark.
    held->flows["r1"];
    agent_event_emit(held, "needs_attention", "a1", std::nullopt, {{"message", "x"}});
    agent_event_emit(held, "needs_attention", "a1", std::nullopt, {{"rootId", "r9"}});
    // The first event names no flow and the second names one that is not r1, so neither may mark
    // it.
    EXPECT_FALSE(held->flows["r1"].interrupted);
    agent_event_emit(held, "limit", "a1", std::nullopt, {{"rootId", "r1"}});
    EXPECT_TRUE(held->flows["r1"].interrupted);
}

TEST_F(CoordinatorTest, AFailingSinkLeavesTheEventInTheHistory) {
    auto coordinator = with_sink([](const records::AgentEvent&) { throw std::runtime_error("janela fechada"); });
    {
        auto emitting = std::move(*coordinator->lock());
        // The state event is emitted even though no session has this id. The sink throws only when
        // this scope ends.
        agent_state_set(emitting, "sem-sessão", records::AgentState::stopped);
    }
    // Taking the lock again works, so the sink's exception neither escaped the release nor
    // poisoned the lock.
    auto held = std::move(*coordinator->lock());
    ASSERT_EQ(held->history.size(), 1u);
    EXPECT_EQ(held->history.back().payload, nlohmann::json({{"state", "stopped"}}));
}

TEST_F(CoordinatorTest, AHolderThatFailsInsidePoisonsTheLock) {
    try {
        // The exception unwinds through held, and a lock released that way is poisoned.
        auto held = lock();
        throw std::runtime_error("falhou");
    } catch (const std::runtime_error&) {
    }
    // No lock is handed out from now on, and a command reports this as an ordinary refusal instead
    // of throwing.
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
    EXPECT_EQ(agent_display_name(held.state(), "x"), "x");
    // An agent in the configuration is not yet a session; without a start the lookup gives null.
    EXPECT_EQ(session_lookup(held.state(), "a1"), nullptr);
}

TEST(CoordinatorSlot, TheFirstCoordinatorStays) {
    // Whichever test of this process made the first one.
    const auto before = coordinator_slot();
    auto made = coordinator_new({});
    // The slot belongs to the process, so it may be filled already. Only if it was empty does the
    // Coordinator made here become the first.
    const auto first = before ? before : made;
    EXPECT_EQ(coordinator_slot(), first);
    auto second = coordinator_new({});
    EXPECT_EQ(coordinator_slot(), first);
    EXPECT_NE(coordinator_slot(), second);
}

TEST(CardSnapshot, ChangesTheCardToolsReadAtCallTimeNeedNoNewSetup) {
    // One API and one log, so that index 0 in the edits below exists.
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
        // True if the edit leaves the setup valid, false if the session would need a new one.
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
        // Each edit starts from the original, so one case cannot hide or cause a difference in the
        // next.
        records::AgentConfig changed = config;
        c.edit(changed);
        EXPECT_EQ(card_snapshots_equal(before, card_snapshot_of(changed)), c.equal) << c.name;
    }
}

}  // namespace
}  // namespace kestrova::orchestrator
