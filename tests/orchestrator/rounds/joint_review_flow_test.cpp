// Joint review and test rounds carried by real adapter sessions (the Node test
// adapter, whose plan answers each prompt by its heading and its link's
// instructions), through the agent commands, against event goldens. Where two
// sessions could answer at the same moment, each waits on an approval that
// the test grants in turn, so every instance hears its events in one order.
#include <cstdlib>
#include <fstream>

#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/conversation_commands.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "orchestrator/turns/turn_cancel.hpp"
#include "tests/orchestrator/adapter_harness.hpp"
#include "tests/orchestrator/event_golden.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using nlohmann::json;
using records::AgentEvent;
using records::LinkMode;
using records::Role;

constexpr const char* kTask = "Implemente a busca por nome.";
const std::vector<std::string> kInstances{"dev", "r1", "r2", "t1"};

// The adapter's answer to a task: its turn's result. A reviewer reports a
// file read, or its approval would be blocked.
json answer(const std::string& text) {
    return json::array(
        {{{"emit", {{"type", "result"}, {"payload", {{"error", false}, {"text", text}, {"reads", 1}}}}}}});
}

// The same answer once the test grants the approval `request`.
json gated(const std::string& request, const std::string& text) {
    json ask = json::object();
    ask["ask"] = {{"requestId", request}, {"toolName", "Read"}, {"input", json::object()}};
    json actions = answer(text);
    actions.insert(actions.begin(), ask);
    return actions;
}

// A turn that never ends by itself.
const json kNeverEnds = json::array();

json when(const json& match, const json& actions) { return {{"match", match}, {"actions", actions}}; }
json in_turns(const json& match, const std::vector<json>& replies) { return {{"match", match}, {"replies", replies}}; }

// Prompts by heading; the review ones also by their link's instructions.
const json kReviewR1 = {"REVISÃO AUTOMÁTICA", "FOCO-R1"};
const json kReviewR2 = {"REVISÃO AUTOMÁTICA", "FOCO-R2"};
const char* const kTests = "INSTRUÇÃO PARA TESTES";
const char* const kReviewFixes = "PARECERES CONSOLIDADOS";
const char* const kTestFixes = "RESULTADOS CONSOLIDADOS DOS TESTADORES";
const char* const kMemory = "REGISTRO NA MEMÓRIA";

class JointReviewFlowTest : public GraphTest {
protected:
    // dev develops, r1 and r2 review it (in that order), t1 tests it.
    void start(const json& tasks, std::vector<records::LinkConfig> links,
               const std::function<void(std::vector<records::AgentConfig>&)>& change = {}) {
        plan({{"echo", false}, {"tasks", tasks}});
        std::vector<records::AgentConfig> agents;
        for (auto [id, name, role] : {std::tuple{"dev", "Dora", Role::Desenvolvedor},
                                      {"r1", "Rui", Role::Revisor},
                                      {"r2", "Rita", Role::Revisor},
                                      {"t1", "Téo", Role::Testador}}) {
            auto config = agent(id);
            config.name = name;
            config.role = role;
            agents.push_back(config);
        }
        if (change) change(agents);
        configure_graph(agents, std::move(links));
        for (const auto& config : agents) open(config.id);
        events_.clear();
    }

    static records::LinkConfig review(const std::string& id, const std::string& target, std::uint8_t rounds = 3) {
        auto l = link(id, "dev", target, LinkMode::review);
        l.instructions = target == "r1" ? "FOCO-R1" : "FOCO-R2";
        l.max_rounds = rounds;
        return l;
    }

    static records::LinkConfig tests_link() {
        auto l = link("f1", "dev", "t1");
        l.instructions = "Rode a suíte.";
        return l;
    }

    AgentEvent wait(const std::string& kind, const std::string& instance, std::size_t nth = 0) {
        return events_.wait_for([&](const AgentEvent& e) { return e.kind == kind && e.instance_id == instance; }, 0,
                                nth);
    }

    // Waits for the approval the session asks, then grants it.
    void grant(const std::string& instance, const std::string& request) {
        events_.wait_for([&](const AgentEvent& e) {
            return e.kind == "approval" && e.instance_id == instance && e.payload["requestId"] == request;
        });
        auto held = lock();
        ASSERT_EQ(permission_answer(held, instance, request, true, std::nullopt), std::nullopt);
    }

    // Both reviewers asked; r1's verdict is recorded before r2 may answer.
    void reviewers_answer_in_turn(const std::string& round) {
        events_.wait_for(
            [&](const AgentEvent& e) { return e.kind == "approval" && e.payload["requestId"] == "r2-" + round; });
        const std::size_t from = events_.size();
        grant("r1", "r1-" + round);
        events_.wait_for(
            [](const AgentEvent& e) {
                return e.kind == "review_progress" && e.instance_id == "dev" && e.payload["received"] == 1;
            },
            from);
        grant("r2", "r2-" + round);
    }

    bool awaiting(const std::string& developer) {
        auto held = lock();
        return std::ranges::any_of(held->groups,
                                   [&](const auto& entry) { return entry.second.developer == developer; });
    }
};

TEST_F(JointReviewFlowTest, TwoReviewersApproveTheTesterPassesAndTheFlowIsRecorded) {
    start(json::array({when(kMemory, answer("KESTROVA_MEMORY_SAVED\ndecisions/busca-por-nome")),
                       when(kReviewR1, gated("r1-1", "KESTROVA_APPROVED\nConferi busca.cpp.")),
                       when(kReviewR2, gated("r2-1", "KESTROVA_APPROVED\nSem achados.")),
                       when(kTests, answer("KESTROVA_TESTS_PASSED\nSuíte verde.")),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {review("l1", "r1"), review("l2", "r2"), tests_link()}, [](auto& agents) {
              agents[2].memory = records::MemoryLink{"loja", "busca", records::Access::write, std::nullopt};
          });
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    reviewers_answer_in_turn("1");
    const AgentEvent report = wait("flow_report", "dev");
    EXPECT_EQ(report.payload["interrupted"], false);
    EXPECT_EQ(wait("memory_recorded", "r2").payload["message"],
              "Fluxo registrado na memória: decisions/busca-por-nome.");
    EXPECT_FALSE(awaiting("dev"));
    expect_golden("joint_review_tests_memory", by_instance(events_.all(), kInstances));
}

// Changes asked in round 1 go back to the developer; round 2 may pass, unless
// a link allows one round only.
TEST_F(JointReviewFlowTest, ChangesGoBackToTheDeveloperAndRoundTwoApproves) {
    start(json::array({in_turns(kReviewR1, {gated("r1-1", "KESTROVA_CHANGES\nFalta o caso vazio."),
                                            gated("r1-2", "KESTROVA_APPROVED\nCaso vazio coberto.")}),
                       in_turns(kReviewR2, {gated("r2-1", "KESTROVA_APPROVED"), gated("r2-2", "KESTROVA_APPROVED")}),
                       when(kReviewFixes, answer("KESTROVA_IMPLEMENTED\nTratei a lista vazia.")),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {review("l1", "r1"), review("l2", "r2")});
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    reviewers_answer_in_turn("1");
    reviewers_answer_in_turn("2");
    EXPECT_EQ(wait("flow_report", "dev").payload["interrupted"], false);
    expect_golden("joint_review_round_two", by_instance(events_.all(), kInstances));
}

TEST_F(JointReviewFlowTest, ChangesAtTheRoundLimitEndTheFlow) {
    start(json::array({when(kReviewR1, gated("r1-1", "KESTROVA_CHANGES\nFalta o caso vazio.")),
                       when(kReviewR2, gated("r2-1", "KESTROVA_APPROVED")),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {review("l1", "r1", 1), review("l2", "r2")});
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    reviewers_answer_in_turn("1");
    EXPECT_EQ(wait("flow_report", "dev").payload["interrupted"], true);
    EXPECT_FALSE(awaiting("dev"));
    expect_golden("joint_review_round_limit", by_instance(events_.all(), kInstances));
}

TEST_F(JointReviewFlowTest, ABlockedReviewerCancelsTheRound) {
    start(json::array({when(kReviewR1, gated("r1-1", "KESTROVA_BLOCKED\nSem acesso à pasta.")),
                       when(kReviewR2, gated("r2-1", "KESTROVA_APPROVED")),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {review("l1", "r1"), review("l2", "r2"), tests_link()});
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    wait("approval", "r2");
    grant("r1", "r1-1");
    wait("flow_cancelled", "r2");
    grant("r2", "r2-1");  // its verdict finds no round any more
    EXPECT_EQ(wait("flow_report", "dev").payload["interrupted"], true);
    expect_golden("joint_review_blocked_reviewer", by_instance(events_.all(), kInstances));
}

TEST_F(JointReviewFlowTest, AReviewerWithoutVerdictIsAskedOnceThenTheRoundEnds) {
    start(json::array({when("CORRIGIR FORMATO DO PARECER", answer("Continua parecendo bom.")),
                       when(kReviewR1, answer("Parece bom.")),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {review("l1", "r1"), tests_link()});
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    EXPECT_EQ(wait("flow_report", "dev").payload["interrupted"], true);
    expect_golden("joint_review_no_verdict", by_instance(events_.all(), kInstances));
}

TEST_F(JointReviewFlowTest, ABlockedTesterCancelsTheRound) {
    start(json::array({when(kTests, answer("KESTROVA_BLOCKED\nSem banco de testes.\nKESTROVA_TESTS_PASSED")),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {tests_link()});
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    EXPECT_EQ(wait("flow_report", "dev").payload["interrupted"], true);
    expect_golden("joint_review_blocked_tester", by_instance(events_.all(), kInstances));
}

// Failures of the first and second test cycles go back to the developer;
// those of the third end the flow.
TEST_F(JointReviewFlowTest, TestFailuresReturnTwiceThenTheFlowEnds) {
    start(json::array({when(kReviewR1, answer("KESTROVA_APPROVED")),
                       in_turns(kTests, {answer("KESTROVA_TESTS_FAILED\nCiclo 1: vazio quebra."),
                                         answer("KESTROVA_TESTS_FAILED\nCiclo 2: acentos quebram."),
                                         answer("KESTROVA_TESTS_FAILED\nCiclo 3: ainda quebra.")}),
                       in_turns(kTestFixes, {answer("KESTROVA_IMPLEMENTED\nCorrigi o vazio."),
                                             answer("KESTROVA_IMPLEMENTED\nCorrigi os acentos.")}),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {review("l1", "r1"), tests_link()});
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    EXPECT_EQ(wait("flow_report", "dev").payload["interrupted"], true);
    EXPECT_EQ(
        wait("flow_cancelled", "t1").payload["message"],
        "Rodada interrompida: Falhas de produto persistem após três ciclos de testes (até duas correções). Limite "
        "atingido; consulte os relatórios antes de iniciar outra tarefa. O fluxo não foi concluído com sucesso.");
    expect_golden("joint_review_three_test_cycles", by_instance(events_.all(), kInstances));
}

// While its round is open the developer takes no new task nor conversation change.
TEST_F(JointReviewFlowTest, TheDeveloperWaitingOnItsRoundRefusesNewWork) {
    start(json::array({when(kReviewR1, gated("r1-1", "KESTROVA_APPROVED")),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {review("l1", "r1")});
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    wait("approval", "r1");
    EXPECT_EQ(send("Outra tarefa.", "dev"),
              "Esta instância aguarda a revisão conjunta ou os testes da tarefa atual. Aguarde a conclusão ou pause o "
              "fluxo.");
    {
        auto held = lock();
        EXPECT_EQ(conversation_resume(held, "dev", "conversa-1"),
                  "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de "
                  "trocar de conversa.");
    }
    grant("r1", "r1-1");
    wait("flow_report", "dev");
    EXPECT_EQ(send("Outra tarefa.", "dev"), std::nullopt);
}

// Whatever ends one participant's part ends the whole round.
class RoundCancel : public JointReviewFlowTest {
protected:
    // r1 never answers by itself; r2 waits for its approval.
    void round_in_review() {
        start(json::array({when(kReviewR1, kNeverEnds), when(kReviewR2, gated("r2-1", "KESTROVA_APPROVED")),
                           when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
              {review("l1", "r1"), review("l2", "r2"), tests_link()});
        ASSERT_EQ(send(kTask, "dev"), std::nullopt);
        wait("task", "r1");
        wait("approval", "r2");
    }

    // r2's verdict, once the round is gone, changes nothing. The flow is
    // reported once r1's turn is over too.
    void finish(const std::string& golden, bool r1_done = true) {
        wait("flow_cancelled", "r2");
        grant("r2", "r2-1");
        wait("result", "r2");
        if (r1_done) EXPECT_EQ(wait("flow_report", "dev").payload["interrupted"], true);
        EXPECT_FALSE(awaiting("dev"));
        expect_golden(golden, by_instance(events_.all(), kInstances));
    }
};

TEST_F(RoundCancel, StoppingAReviewer) {
    round_in_review();
    pid_t pid = 0;
    {
        auto held = lock();
        pid = session_lookup(held.state(), "r1")->child->pid();
        stop_instance(held, "r1");
    }
    EXPECT_TRUE(process_ends(pid));
    finish("joint_review_reviewer_stopped");
}

TEST_F(RoundCancel, InterruptingAReviewersTurn) {
    round_in_review();
    {
        auto held = lock();
        ASSERT_EQ(cancel_current_turn(held, "r1"), std::nullopt);
    }
    finish("joint_review_reviewer_interrupted");
}

TEST_F(RoundCancel, ChangingAReviewLink) {
    round_in_review();
    records::Graph graph;
    {
        auto held = lock();
        graph.agents = held->agents;
        graph.links = held->links;
    }
    graph.links[1].instructions = "FOCO-R2 e desempenho";
    ASSERT_EQ(agent_configure(coordinator(), std::move(graph)), std::nullopt);
    finish("joint_review_link_changed", false);
}

// Mended: the queue filter may drop a round's review while the round still
// matches the graph; the round goes with it, or the developer would wait on
// it for ever.
TEST_F(JointReviewFlowTest, AReviewTheQueueFilterDropsEndsItsRound) {
    start(json::array({when(kReviewR1, answer("KESTROVA_APPROVED")), when("Antes de tudo", kNeverEnds),
                       when(kTask, answer("KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {link("p1", "t1", "dev"), review("l1", "r1")});
    ASSERT_EQ(send("Antes de tudo.", "r1"), std::nullopt);  // busy: the review will wait in its queue
    ASSERT_EQ(send(kTask, "t1"), std::nullopt);             // t1 hands the task to dev over p1
    events_.wait_for([](const AgentEvent& e) { return e.kind == "delivery" && e.instance_id == "r1"; });
    ASSERT_TRUE(awaiting("dev"));

    records::Graph graph;
    {
        auto held = lock();
        graph.agents = held->agents;
        graph.links = held->links;
    }
    graph.links[0].enabled = false;  // the review passed p1
    ASSERT_EQ(agent_configure(coordinator(), std::move(graph)), std::nullopt);
    EXPECT_EQ(wait("needs_attention", "dev").payload["message"],
              "Configuração alterada ou ligação pausada. A revisão conjunta foi cancelada; inicie uma nova tarefa. "
              "Resolva o impedimento e solicite uma nova rodada ao desenvolvedor. Reabra sessões apenas quando "
              "estiverem encerradas ou com erro. O fluxo não foi concluído com sucesso.");
    EXPECT_FALSE(awaiting("dev"));
    EXPECT_EQ(send("Outra tarefa.", "dev"), std::nullopt);
}

// Mended: a developer whose adapter ended is not sent the next queued task
// by the cancel of its round; the session ends stopped, not failed.
TEST_F(JointReviewFlowTest, ARoundEndedWithItsDevelopersAdapterSendsItNothingMore) {
    start(json::array({when(kReviewR1, kNeverEnds), when("Segunda", json::array({{{"exit", 0}}})),
                       when(kTask, gated("dev-1", "KESTROVA_IMPLEMENTED\nBusca feita."))}),
          {review("l1", "r1")});
    // The first task waits on its approval until all three are queued, or
    // its round would begin first and refuse the others.
    for (const char* text : {kTask, "Segunda tarefa.", "Terceira tarefa."}) ASSERT_EQ(send(text, "dev"), std::nullopt);
    grant("dev", "dev-1");
    wait("flow_cancelled", "r1");
    events_.wait_for([](const AgentEvent& e) { return is_state(e, "dev", "stopped"); });
    std::vector<std::string> seen;
    for (const auto& e : events_.all())
        if (e.instance_id == "dev" && (e.kind == "task" || e.kind == "state" || e.kind == "error"))
            seen.push_back(e.kind + (e.kind == "state" ? ":" + e.payload["state"].get<std::string>() : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"state:working", "task", "state:approval", "state:working", "state:idle",
                                              "state:working", "task", "state:stopped"}));
}

// Real Git: round 2's reviewer gets only what changed since round 1.
TEST_F(JointReviewFlowTest, RoundTwoShowsOnlyWhatChangedSinceRoundOne) {
    const fs::path repo = home_.root() / "repo";
    fs::create_directories(repo);
    for (const char* args : {"init -q", "-c user.name=t -c user.email=t@t commit -q --allow-empty -m inicio"}) {
        const std::string command = "git -C '" + repo.string() + "' " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto write = [](const char* path, const char* text) {
        return json{{"writeFile", {{"path", path}, {"text", text}}}};
    };
    json first = answer("KESTROVA_IMPLEMENTED\nBusca feita.");
    first.insert(first.begin(), {write("a.txt", "um\n"), write("b.txt", "dois\n")});
    json fix = answer("KESTROVA_IMPLEMENTED\nb corrigido.");
    fix.insert(fix.begin(), write("b.txt", "dois corrigido\n"));
    start(json::array({in_turns(kReviewR1, {answer("KESTROVA_CHANGES\nb.txt errado."), answer("KESTROVA_APPROVED")}),
                       when(kReviewFixes, fix), when(kTask, first)}),
          {review("l1", "r1")}, [&](auto& agents) { agents[0].cwd = repo.string(); });
    ASSERT_EQ(send(kTask, "dev"), std::nullopt);
    wait("flow_report", "dev");

    const std::string round1 = wait("task", "r1", 0).payload["text"];
    const std::string round2 = wait("task", "r1", 1).payload["text"];
    EXPECT_NE(round1.find("ARQUIVOS ALTERADOS (2): a.txt (+1 \u22120, novo), b.txt (+1 \u22120, novo)\n"),
              std::string::npos)
        << round1;
    EXPECT_NE(round1.find("diff --git a/a.txt b/a.txt"), std::string::npos);
    EXPECT_NE(
        round2.find("Você já recebeu o diff da rodada anterior deste fluxo; abaixo vão só os arquivos que mudaram "
                    "desde então.\nSem mudança desde a rodada anterior: a.txt\n"),
        std::string::npos)
        << round2;
    EXPECT_NE(round2.find("+dois corrigido"), std::string::npos) << round2;
    EXPECT_EQ(round2.find("diff --git a/a.txt b/a.txt"), std::string::npos) << round2;
}

}  // namespace
}  // namespace kestrova::orchestrator
