// Work passed on along a forward link between two real adapter sessions
// (the Node test adapter), with the folder changes of a real Git repository.
#include <cstdlib>
#include <fstream>

#include "orchestrator/agent_configure.hpp"
#include "orchestrator/sessions/conversation_commands.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/tasks/agent_send.hpp"
#include "tests/orchestrator/adapter_harness.hpp"
#include "tests/orchestrator/event_golden.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using records::AgentEvent;

// Gives each test its own Git repository under the home folder. A failed ASSERT here makes
// GoogleTest skip the test body, so no test runs against a half-made repository.
class LinkForwardTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        plan({{"echo", false}});
        repo_ = home_.root() / "repo";
        fs::create_directories(repo_);
        // The empty commit gives the repository a HEAD without adding files; the -c options supply
        // an identity, so the commit does not depend on the machine's Git settings.
        for (const char* args : {"init -q", "-c user.name=t -c user.email=t@t commit -q --allow-empty -m inicio"}) {
            const std::string command = "git -C '" + repo_.string() + "' " + args;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }

    // Folder of a1 alone; b.txt appears in it during the turn.
    fs::path repo_;
};

// Holds a1's turn at an approval while the test writes a file, then checks that a2's prompt joins
// the task, the link's instructions, a1's reply and the diff of that file.
TEST_F(LinkForwardTest, TheTargetGetsTheTaskTheReplyAndWhatChangedInTheFolder) {
    records::Graph graph;
    graph.agents = {agent("a1"), agent("a2")};
    graph.agents[0].cwd = repo_.string();
    graph.agents[1].name = "Bia";
    records::LinkConfig link;
    link.id = "f1";
    link.source = "a1";
    link.target = "a2";
    link.mode = records::LinkMode::forward;
    link.enabled = true;
    link.instructions = "Teste o que mudou.";
    graph.links = {link};
    ASSERT_EQ(agent_configure(coordinator(), std::move(graph)), std::nullopt);
    // Each session must be idle before the clear below, or late start events would end up in the
    // golden.
    for (const char* id : {"a1", "a2"}) {
        ASSERT_EQ(agent_start_session(coordinator(), id, false), std::nullopt);
        events_.wait_for([&](const AgentEvent& e) {
            return e.instance_id == id && e.kind == "state" && e.payload["state"] == "idle";
        });
    }
    events_.clear();

    // The agent asks before it writes, so the test changes the folder mid-turn.
    const std::string task =
        nlohmann::json{{"actions",
                        {{{"ask", {{"requestId", "q1"}, {"tool", "Write"}}}},
                         {{"emit", {{"type", "result"}, {"payload", {{"error", false}, {"text", "Criei b.txt."}}}}}}}}}
            .dump();
    SendRequest request;
    request.id = "a1";
    request.text = task;
    ASSERT_EQ(agent_send(coordinator(), std::move(request)), std::nullopt);
    // The approval shows that the turn is under way. Written any earlier, b.txt could count as
    // part of the folder the task started from, and the diff would lack it.
    events_.wait_kind("approval");
    // The temporary stream closes at the end of this statement, so the line is on disk before the
    // approval lets the turn finish.
    std::ofstream(repo_ / "b.txt") << "dois\n";
    {
        auto held = lock();
        ASSERT_EQ(permission_answer(held, "a1", "q1", true, std::nullopt), std::nullopt);
    }

    // Two tasks: the one sent to a1 and the one passed on to a2.
    const AgentEvent report = events_.wait_kind("flow_report");
    EXPECT_EQ(report.payload["tasks"], 2);
    EXPECT_EQ(report.payload["interrupted"], false);
    const AgentEvent delivery = events_.wait_kind("delivery", "a2");
    EXPECT_EQ(delivery.link_id, "f1");
    const std::string prompt = events_.wait_kind("task", "a2").payload["text"];
    EXPECT_EQ(delivery.payload["text"], prompt);
    // The one line "dois" gives +1 −0, with U+2212 as the minus sign. The check stops after the
    // diff's first header line and the next one looks only at the end, so Git's own header lines
    // between them are not spelled out here.
    EXPECT_TRUE(prompt.starts_with("TAREFA ORIGINAL\n" + task +
                                   "\n\nINSTRUÇÃO DA LIGAÇÃO\nTeste o que mudou.\n\nCONTEXTO ADICIONAL\n\n\nRESPOSTA "
                                   "DA INSTÂNCIA ANTERIOR\nCriei b.txt.\n\nALTERAÇÕES NA PASTA (a primeira linha diz "
                                   "com o que foi comparado)\nComparação: pasta no início desta tarefa → agora (só o "
                                   "que esta tarefa mudou).\nARQUIVOS ALTERADOS (1): b.txt (+1 \u22120, novo)\n\ndiff "
                                   "--git a/b.txt b/b.txt\n"))
        << prompt;
    EXPECT_TRUE(prompt.ends_with("+dois\n")) << prompt;
    expect_golden("forward_to_report", events_.all());
}

}  // namespace
}  // namespace kestrova::orchestrator
