/*
 * Drives one agent with a notifying log card through two tasks and checks, in the line its adapter
 * receives, that the second task also carries the error line logged between them.
 */
#include "project_cards/log_cards.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

// Before each task the agent hears of the error lines its notifying log
// cards received since its previous task.
namespace kestrova::orchestrator {
namespace {

using namespace testing;

class LogNoticeFlowTest : public GraphTest {};

TEST_F(LogNoticeFlowTest, TheSecondTaskCarriesTheNewErrors) {
    auto config = agent();
    records::LogLink card;
    card.id = "log1";
    card.name = "API";
    card.source = "command";
    card.command = "npm run dev";
    card.notify = true;
    config.logs = {card};
    configure_graph({config});
    plan({{"echo", true}});
    open();
    auto log = services_->logs->entry("log1");
    // This error is logged before the agent's first task, so there is no previous task to count
    // from and the first text stays bare.
    project_cards::log_card_append(*log, "ERROR antes de tudo");

    ASSERT_EQ(send("primeira"), std::nullopt);
    const auto first = nlohmann::json::parse(events_.wait_received("send", 0)["line"].get<std::string>());
    EXPECT_EQ(first["text"], "primeira");
    // The flow report of the first task is awaited before more lines are logged, so that they fall
    // between the two tasks.
    events_.wait_for([](const records::AgentEvent& e) { return e.kind == "flow_report"; });

    // Of the two lines logged here the ordinary one is left out, so the notice counts 1.
    project_cards::log_card_append(*log, "tudo certo");
    project_cards::log_card_append(*log, "Error: conexão recusada");
    ASSERT_EQ(send("segunda"), std::nullopt);
    const auto second = nlohmann::json::parse(events_.wait_received("send", 1)["line"].get<std::string>());
    EXPECT_EQ(second["text"],
              "segunda\n\n[Kestrova] Erros novos nos logs ligados desde a sua tarefa anterior (use log_buscar para ver "
              "o contexto):\nLog \"API\" · 1 linha de erro:\nError: conexão recusada");
}

}  // namespace
}  // namespace kestrova::orchestrator
