// The isolated-folder commands against the Node test adapter and real
// repositories: start, status, merge (with its conflict task), discard, the
// agent's pull-request context, and their races.
#include "orchestrator/worktrees/worktree_commands.hpp"

#include <future>
#include <thread>

#include "git/git_runner.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "orchestrator/worktrees/worktrees.hpp"
#include "tests/git/git_fixture.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using namespace git_test;
using nlohmann::json;

// Each test gets its own cloned repository under the fixture's home and calls the commands
// directly with the coordinator, the way a page would, for the one instance a1. Git, the folders
// and the adapter are real processes and files, so the tests follow progress through events_ and
// read shared state only while holding lock().
class WorktreeCommandsTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        private_git_config(home_);
        repo_ = cloned(home_.root() / "app");
    }

    // The configured cwd is the main folder in both variants. Passing false describes the same
    // instance with the option switched off, so a test can send a second graph and see what
    // happens to a folder that already exists.
    records::AgentConfig isolated_agent(bool worktree = true) {
        auto config = agent();
        config.cwd = repo_.string();
        config.worktree = worktree;
        return config;
    }

    // Gives the text shown to the user, or "(sem erro)" when the action returns normally. Only
    // UserError is caught: another exception escapes and fails the test, directly or through the
    // future that carries it.
    std::string failure(auto action) {
        try {
            action();
        } catch (const UserError& error) {
            return error.what();
        }
        return "(sem erro)";
    }

    void start() {
        // Counted before the start, so an idle event left by an earlier session of a1 cannot end
        // the wait too soon.
        const std::size_t from = events_.size();
        agent_start_isolated(coordinator(), "a1");
        events_.wait_for([&](const records::AgentEvent& e) { return is_state(e, "a1", "idle"); }, from);
    }

    // The string is copied out before the lock is released. The graph must already contain a1,
    // because the lookup is dereferenced straight away.
    std::string cwd() {
        auto held = lock();
        return agent_config_find(held.state(), "a1")->cwd;
    }

    json merge() { return json::parse(worktree_merge_command(coordinator(), "a1")); }

    fs::path repo_;
};

TEST_F(WorktreeCommandsTest, StartWorksInTheIsolatedFolderAndDiscardBringsTheMainOneBack) {
    // An unknown instance reads as an empty status, not as an error. The comparison is on the raw
    // text, so it also fixes the order of the keys.
    EXPECT_EQ(worktree_status_command(coordinator(), "nenhuma"),
              R"({"branch":"","target":"","ahead":0,"changed":0,"conflicts":0})");
    configure_graph({isolated_agent()});
    EXPECT_EQ(json::parse(worktree_status_command(coordinator(), "a1"))["branch"], "");

    start();
    const fs::path isolated = worktree_path("a1");
    EXPECT_EQ(cwd(), isolated.string());
    // The adapter's own init message is checked besides the stored config. Its "line" is a string
    // that holds JSON, hence the second parse.
    EXPECT_EQ(json::parse(events_.wait_received("init")["line"].get<std::string>())["cwd"], isolated.string());
    EXPECT_EQ(json::parse(worktree_status_command(coordinator(), "a1"))["branch"], "kestrova/ana-a1");

    // The page sends the graph again: the isolated folder stays the working one.
    configure_graph({isolated_agent()});
    EXPECT_EQ(cwd(), isolated.string());

    // The session is idle here, yet an open session is enough to refuse the discard.
    EXPECT_EQ(failure([&] { worktree_discard_command(coordinator(), "a1"); }),
              "Encerre a sessão desta instância antes de descartar a pasta isolada.");
    {
        // The lock covers only the stop and is released at the end of this block, before the
        // discard command and cwd(), which locks again.
        auto held = lock();
        stop_instance(held, "a1");
    }
    worktree_discard_command(coordinator(), "a1");
    EXPECT_FALSE(fs::exists(isolated));
    EXPECT_EQ(cwd(), repo_.string());
}

// The worktrees folder lies on a disk of the user's, linked back: the
// isolated agent starts there, and the status reads it.
TEST_F(WorktreeCommandsTest, AnIsolatedAgentStartsInAWorktreesFolderLinkedToADiskOfTheUsers) {
    const fs::path disk = home_.root() / "disco";
    fs::create_directories(disk / "worktrees");
    // Owner-only access matters: a link to a folder that other users can change is refused.
    fs::permissions(disk / "worktrees", fs::perms::owner_all);
    const fs::path isolated = worktree_path("a1");
    // Only the parent of the worktrees folder is made. The folder's own name must stay free,
    // because the link takes its place on the next line.
    fs::create_directories(isolated.parent_path().parent_path());
    fs::create_directory_symlink(disk / "worktrees", isolated.parent_path());
    configure_graph({isolated_agent()});

    start();
    EXPECT_EQ(cwd(), isolated.string());
    EXPECT_EQ(json::parse(events_.wait_received("init")["line"].get<std::string>())["cwd"], isolated.string());
    EXPECT_EQ(json::parse(worktree_status_command(coordinator(), "a1"))["branch"], "kestrova/ana-a1");
    // Looked up by the disk's path, which shows that the link was followed and not replaced by a
    // new folder.
    EXPECT_TRUE(fs::exists(disk / "worktrees" / "a1" / ".git"));
}

// The folder is first made with the option on, then the option is switched off. Discard and merge
// must both refuse from then on, although the folder still exists, and the instance works in the
// main folder again.
TEST_F(WorktreeCommandsTest, AnInstanceWithoutTheOptionIsLeftAlone) {
    configure_graph({isolated_agent()});
    start();
    {
        auto held = lock();
        stop_instance(held, "a1");
    }
    configure_graph({isolated_agent(false)});
    const std::string not_isolated = "Esta instância não usa pasta isolada.";
    EXPECT_EQ(failure([&] { worktree_discard_command(coordinator(), "a1"); }), not_isolated);
    EXPECT_EQ(failure([&] { worktree_merge_command(coordinator(), "a1"); }), not_isolated);
    EXPECT_TRUE(worktree_exists("a1"));
    EXPECT_EQ(cwd(), repo_.string());
}

TEST_F(WorktreeCommandsTest, MergeWaitsForTheTurnAndHandsConflictsToAnOpenAgent) {
    configure_graph({isolated_agent()});
    start();
    const fs::path isolated = worktree_path("a1");
    ASSERT_EQ(send(R"({"actions":[]})"), std::nullopt);  // a turn that runs until stopped
    // The turn must be seen running before the merge is tried, or the refusal would depend on
    // timing.
    events_.wait_kind("task");
    EXPECT_EQ(failure([&] { merge(); }), "Aguarde o turno atual terminar antes de trazer as mudanças.");
    {
        auto held = lock();
        stop_instance(held, "a1");
    }

    // Both branches now change README.md from the same base, so git cannot combine them by itself.
    commit(isolated, "README.md", "isolada\n");
    commit(repo_, "README.md", "principal\n");
    // The session was stopped above, so there is no open agent to take the conflict and
    // sentToAgent is false.
    json answer = merge();
    EXPECT_EQ(answer, json::parse(R"({"files":["README.md"],"outcome":"conflicts","sentToAgent":false,
                                      "target":"main"})"));

    // Starting again reuses the folder with its unfinished merge. The second merge call meets the
    // same conflict, and this time has an open session to send it to.
    start();
    // Skips the task event of the first turn, which would otherwise match the wait below.
    const std::size_t from = events_.size();
    answer = merge();
    EXPECT_EQ(answer["sentToAgent"], true);
    const auto task = events_.wait_for([](const auto& e) { return e.kind == "task"; }, from);
    EXPECT_EQ(task.payload["text"],
              "Ao trazer as novidades de main para a sua pasta isolada houve conflitos de merge em:\n- README.md\n\n"
              "Resolva os conflitos mantendo o que foi feito dos dois lados, rode os testes se houver e faça commit "
              "do merge. Não descarte o merge.");
}

TEST_F(WorktreeCommandsTest, ATaskSentDuringAMergeWaitsForIt) {
    configure_graph({isolated_agent()});
    start();
    const fs::path isolated = worktree_path("a1");
    // These two files are the handshake with the hook: it creates the first on entry, then polls
    // until the second exists.
    const fs::path entered = home_.root() / "gancho-entrou";
    const fs::path release = home_.root() / "gancho-solto";
    // The merge's own commit waits in the hook until the test lets it go.
    write(repo_ / ".git/hooks/pre-commit", "#!/bin/sh\ntouch '" + entered.string() + "'\nwhile [ ! -f '" +
                                               release.string() + "' ]; do sleep 0.02; done\n");
    fs::permissions(repo_ / ".git/hooks/pre-commit", fs::perms::owner_all);
    // An uncommitted file forces the merge to make a commit of its own, which runs the hook.
    // Linked worktrees use the hooks of the main repository, so the one written there applies
    // here.
    write(isolated / "novo.txt");

    auto merged = std::async(std::launch::async, [&] { return merge(); });
    // From here the merge is known to be under way, so the refusals below do not depend on timing.
    ASSERT_TRUE(file_appears(entered));
    EXPECT_EQ(failure([&] { merge(); }), std::string(kWorktreeBusy));
    EXPECT_EQ(failure([&] { agent_start_isolated(coordinator(), "a1"); }), std::string(kWorktreeBusy));
    // Unlike a second merge or start, a task is accepted during the merge, but it is held back.
    ASSERT_EQ(send("depois do merge"), std::nullopt);
    {
        // Taking the lock here also shows that the merge does not hold it while git runs: the hook
        // is released only further down, so the test would hang otherwise.
        auto held = lock();
        EXPECT_FALSE(session_lookup(held.state(), "a1")->current_task);
    }
    write(release);
    EXPECT_EQ(merged.get()["outcome"], "merged");
    EXPECT_EQ(events_.wait_kind("task").payload["text"], "depois do merge");
}

TEST_F(WorktreeCommandsTest, EightConcurrentStartsMakeOneFolder) {
    configure_graph({isolated_agent()});
    std::vector<std::future<std::string>> starts;
    for (int i = 0; i < 8; ++i)
        starts.push_back(std::async(std::launch::async,
                                    [&] { return failure([&] { agent_start_isolated(coordinator(), "a1"); }); }));
    int opened = 0;
    for (auto& result : starts) {
        const std::string text = result.get();
        // Exactly one start may succeed. The others must be told that the session is open, not
        // that the folder is busy or that git failed.
        if (text == "(sem erro)")
            ++opened;
        else
            EXPECT_EQ(text, "Sessão coordenada já está aberta.");
    }
    EXPECT_EQ(opened, 1);
    const std::string list = git::git_output(repo_, {"worktree", "list", "--porcelain"});
    std::size_t trees = 0;
    // The first entry begins at offset 0 with no newline before it; later ones are searched with
    // the newline, so only line starts count. With two entries the loop runs at 0, then at the
    // second entry's newline, and ends with trees at 2.
    for (std::size_t at = list.find("worktree "); at != std::string::npos; at = list.find("\nworktree ", at + 1))
        ++trees;
    EXPECT_EQ(trees, 2u);  // the main folder and one isolated
}

TEST_F(WorktreeCommandsTest, DiscardRacingStartLeavesNoSessionInADeletedFolder) {
    configure_graph({isolated_agent()});
    // Either call may win a round, so the race is repeated. The folder may or may not be left over
    // from the round before.
    for (int round = 0; round < 6; ++round) {
        auto started =
            std::async(std::launch::async, [&] { return failure([&] { agent_start_isolated(coordinator(), "a1"); }); });
        auto discarded = std::async(std::launch::async,
                                    [&] { return failure([&] { worktree_discard_command(coordinator(), "a1"); }); });
        // The texts are ignored because a refusal of either call is a valid result. Both must have
        // finished before the state is judged.
        started.get();
        discarded.get();
        auto held = lock();
        const CoordinatedSession* session = session_lookup(held.state(), "a1");
        // The one forbidden result is an open session whose folder is gone. A missing or closed
        // session is fine with or without the folder.
        if (session && !session->closed()) {
            EXPECT_TRUE(worktree_exists("a1")) << "round " << round;
        }
        stop_instance(held, "a1");
    }
}

TEST_F(WorktreeCommandsTest, PullRequestsOfAnInstance) {
    // Points the gh tool at a folder of the test's home, away from the configuration of whoever
    // runs the tests.
    home_.set("GH_CONFIG_DIR", (home_.root() / "gh").string());
    configure_graph({isolated_agent(false)});
    json context = json::parse(agent_pr_context_command(coordinator(), "a1"));
    EXPECT_EQ(context["base"], "main");
    EXPECT_EQ(context["suggested"], "kestrova/ana-a1");

    configure_graph({isolated_agent()});
    start();
    records::PrRequest request;
    request.title = "Trabalho";
    // A request may not name a branch once the isolated folder has its own.
    request.branch = "outro";
    EXPECT_EQ(failure([&] { agent_pr_open_command(coordinator(), "a1", request); }),
              "A pasta isolada já tem branch próprio.");
    context = json::parse(agent_pr_context_command(coordinator(), "a1"));
    EXPECT_EQ(context["branch"], "kestrova/ana-a1");
    EXPECT_EQ(context["base"], "main");
    ASSERT_EQ(send(R"({"actions":[]})"), std::nullopt);
    events_.wait_kind("task");
    // The same request, still naming a branch, now gets the message about the turn: the running
    // turn is checked before the branch.
    EXPECT_EQ(failure([&] { agent_pr_open_command(coordinator(), "a1", request); }),
              "Aguarde o turno atual terminar antes de abrir o PR.");
    EXPECT_EQ(failure([&] { agent_pr_context_command(coordinator(), "nenhuma"); }), "Instância não encontrada.");
}

}  // namespace
}  // namespace kestrova::orchestrator
