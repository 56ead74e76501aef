// Cancelling a joint round, and the flow report of the root it held, without
// processes: sessions whose adapter end the test keeps.
#include "orchestrator/tasks/flow_cancel.hpp"

#include <gtest/gtest.h>
#include <optional>

#include "orchestrator/tasks/flow_report.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "tests/orchestrator/session_bench.hpp"

namespace kestrova::orchestrator {
namespace {

using records::AgentEvent;

// The text is placed whole inside both cancellation messages and followed by another sentence, so
// it needs its own full stop.
constexpr const char* kReason = "Uma ligação da revisão foi pausada.";

// Replaces the root that task_new gave, so a test decides which flow the task belongs to. Without
// a group the task stands outside any joint round.
FlowTask task_of(const std::string& root, const std::string& display, std::optional<TaskGroup> group = {}) {
    FlowTask task = task_new(display);
    task.root_id = root;
    task.group = std::move(group);
    return task;
}

// Each reviewer gets a link from "dev", while testers are listed by id only. The round's root is
// carried by group.task, which has no group of its own.
ReviewGroup review_group(const std::string& root, std::vector<std::string> reviewers,
                         std::vector<std::string> testers) {
    ReviewGroup group;
    group.developer = "dev";
    for (const auto& reviewer : reviewers) {
        records::LinkConfig link;
        link.id = "l-" + reviewer;
        link.source = "dev";
        link.target = reviewer;
        group.links.push_back(std::move(link));
    }
    group.task = task_of(root, "implemente");
    group.testers = std::move(testers);
    return group;
}

// Front of the queue first, so a comparison checks the order as well as what is left.
std::vector<std::string> displays(const std::deque<FlowTask>& queue) {
    std::vector<std::string> texts;
    for (const auto& task : queue) texts.push_back(task.display);
    return texts;
}

class FlowCancelTest : public ::testing::Test {
protected:
    // Must stay declared before sent_, which is a reference into it.
    testing::SessionBench bench_{{}};
    std::vector<AgentEvent>& sent_ = bench_.sent;

    CoordinatorLock& lock() { return bench_.lock(); }
    // Events reach the sink once the lock is released.
    void unlock() { bench_.unlock(); }

    // A ready, idle session of an instance that is not configured.
    CoordinatedSession& open(CoordinatorLock& held, const std::string& id) { return bench_.open(held, id); }

    std::vector<std::pair<std::string, std::string>> kinds_and_instances() const {
        std::vector<std::pair<std::string, std::string>> seen;
        for (const auto& event : sent_) seen.emplace_back(event.kind, event.instance_id);
        return seen;
    }
};

TEST_F(FlowCancelTest, AnUnknownGroupEmitsAndPumpsNothing) {
    auto& held = lock();
    // An idle session with a waiting task would start it on any pump, so a queue still holding one
    // task shows that none happened.
    open(held, "dev").queue.push_back(task_of("r2", "próxima"));
    held->groups["g1"] = review_group("r1", {"rev"}, {});

    flow_cancel(held, "g9", kReason);

    EXPECT_FALSE(held->sessions["dev"].current_task);
    EXPECT_EQ(held->sessions["dev"].queue.size(), 1u);
    EXPECT_TRUE(held->groups.contains("g1"));
    unlock();
    EXPECT_TRUE(sent_.empty());
}

TEST_F(FlowCancelTest, EachReviewerAndTesterIsToldOnceInIdOrderThenTheDeveloper) {
    auto& held = lock();
    // The ids are out of order and rev-a is both reviewer and tester. Merged and sorted, the four
    // entries become rev-a, rev-b and tester, each told once. No session is open here, so the
    // notices do not depend on one.
    held->groups["g1"] = review_group("r1", {"rev-b", "rev-a"}, {"tester", "rev-a"});

    flow_cancel(held, "g1", kReason);

    EXPECT_FALSE(held->groups.contains("g1"));
    unlock();
    EXPECT_EQ(kinds_and_instances(), (std::vector<std::pair<std::string, std::string>>{{"flow_cancelled", "rev-a"},
                                                                                       {"flow_cancelled", "rev-b"},
                                                                                       {"flow_cancelled", "tester"},
                                                                                       {"needs_attention", "dev"}}));
    // The round has links, yet its notices are tied to none of them.
    for (const auto& event : sent_) EXPECT_EQ(event.link_id, std::nullopt) << event.instance_id;
    EXPECT_EQ(sent_.front().payload,
              nlohmann::json({{"groupId", "g1"},
                              {"rootId", "r1"},
                              {"message",
                               "Rodada interrompida: Uma ligação da revisão foi pausada. O fluxo não foi "
                               "concluído com sucesso."}}));
    EXPECT_EQ(sent_.back().payload,
              nlohmann::json({{"groupId", "g1"},
                              {"rootId", "r1"},
                              {"message",
                               "Uma ligação da revisão foi pausada. Resolva o impedimento e solicite uma "
                               "nova rodada ao desenvolvedor. Reabra sessões apenas quando estiverem "
                               "encerradas ou com erro. O fluxo não foi concluído com sucesso."}}));
}

TEST_F(FlowCancelTest, TheGroupsWaitingTasksAreDroppedAndTheDeveloperTakesItsNextTask) {
    auto& held = lock();
    held->groups["g1"] = review_group("r1", {"rev"}, {});
    held->groups["g2"] = review_group("r5", {"rev"}, {});
    CoordinatedSession& dev = open(held, "dev");
    // The first task belongs to g1 and goes. The second has no group, so it becomes the current
    // task of the idle developer, leaving the queue empty.
    dev.queue = {task_of("r1", "correção", TaskGroup{"g1", 2}), task_of("r2", "próxima")};
    CoordinatedSession& rev = open(held, "rev");
    // A task already running is left alone by the cancel, even though it belongs to the cancelled
    // round.
    rev.current_task = task_of("r1", "revisão em curso", TaskGroup{"g1", 0});
    // Tasks are matched by group id: only the g1 entry leaves, while those of g2 and of no group
    // keep their order. The session is busy, so neither of them starts.
    rev.queue = {task_of("r1", "revisão", TaskGroup{"g1", 0}), task_of("r5", "outra rodada", TaskGroup{"g2", 0}),
                 task_of("r3", "avulsa")};

    flow_cancel(held, "g1", kReason);

    EXPECT_EQ(displays(rev.queue), (std::vector<std::string>{"outra rodada", "avulsa"}));
    EXPECT_EQ(rev.current_task->display, "revisão em curso");
    EXPECT_TRUE(held->groups.contains("g2"));
    ASSERT_TRUE(dev.current_task);
    EXPECT_EQ(dev.current_task->display, "próxima");
    EXPECT_TRUE(dev.queue.empty());
    unlock();
    ASSERT_FALSE(sent_.empty());
    // The developer's next task starts after the cancellation notices have been issued, so its
    // event comes last.
    EXPECT_EQ(sent_.back().kind, "task");
    EXPECT_EQ(sent_.back().instance_id, "dev");
}

// A root is held by a queued task, a running task or a joint round that carries its id. The check
// reads only the state, so no bench or lock is needed.
TEST(FlowFinished, OnlyWhenNothingHoldsItsRoot) {
    enum class Holder { nothing, queue, current_task, group, group_of_another_root };
    struct Case {
        const char* name;
        Holder holder;
        bool finished;
    };
    for (const auto& c : std::vector<Case>{{"nothing", Holder::nothing, true},
                                           {"queued task", Holder::queue, false},
                                           {"running task", Holder::current_task, false},
                                           {"joint round", Holder::group, false},
                                           {"round of another root", Holder::group_of_another_root, true}}) {
        // A fresh state for each case keeps one holder from leaking into the next. The session
        // exists in every case, so the "nothing" case also shows that an idle session holds no
        // root.
        CoordinatorState state;
        CoordinatedSession& session = state.sessions["a1"];
        if (c.holder == Holder::queue) session.queue.push_back(task_of("r1", "na fila"));
        if (c.holder == Holder::current_task) session.current_task = task_of("r1", "em curso");
        // No session has a task here, so the group alone must keep r1 from counting as finished.
        if (c.holder == Holder::group) state.groups["g1"] = review_group("r1", {"rev"}, {});
        if (c.holder == Holder::group_of_another_root) state.groups["g1"] = review_group("r2", {"rev"}, {});
        EXPECT_EQ(flow_is_finished(state, "r1"), c.finished) << c.name;
    }
}

TEST_F(FlowCancelTest, ARootHeldByARoundIsReportedInterruptedOnlyAfterTheCancel) {
    auto& held = lock();
    held->flows["r1"] = flow_state_new("dev", 0);
    held->groups["g1"] = review_group("r1", {"rev"}, {});
    // Group g1 still holds r1, so this call must send nothing and leave the flow in place for the
    // second attempt.
    flow_finish_report(held);
    unlock();
    EXPECT_TRUE(sent_.empty());

    auto& again = lock();
    // The cancel has to come first: it removes the group that holds r1, and only then can the next
    // call report the flow and erase it.
    flow_cancel(again, "g1", kReason);
    flow_finish_report(again);
    EXPECT_FALSE(again->flows.contains("r1"));
    unlock();
    // The notices to the reviewer and the developer come earlier in the list, so the report is
    // looked for at the end.
    ASSERT_EQ(sent_.back().kind, "flow_report");
    EXPECT_EQ(sent_.back().instance_id, "dev");
    EXPECT_EQ(sent_.back().payload["rootId"], "r1");
    EXPECT_EQ(sent_.back().payload["interrupted"], true);
}

}  // namespace
}  // namespace kestrova::orchestrator
