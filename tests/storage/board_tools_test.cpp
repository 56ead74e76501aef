/*
 * Plays agents that call the board tools by name, and tasks that start and end on a card, against
 * a store without a file. ToolsFixture answers the questions the tools ask about agents and tasks
 * through a BoardToolPort backed by its own members, so a test changes the situation by changing
 * those members. Tool replies come back as text in Portuguese, refusals marked with "! ", and
 * tests then read the board again to see what really changed. Moves reserved for the user are made
 * with board_update directly, past the tools.
 */
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "storage/board_store.hpp"
#include "storage/board_task_cards.hpp"
#include "storage/board_tools.hpp"

// The agents' board tools and task cards on an in-memory store, with the
// coordinator's side played by a table of agents.
namespace kestrova::storage {
namespace {

using nlohmann::json;
using records::Board;

// The functions in `port` hold `this`, so a fixture must stay where it was built: a copy's port
// would still answer from the original.
struct ToolsFixture {
    BoardStore store;
    // Name, workspace, whether the agent may use the board, and whether it is a recording one,
    // whose first card in a task gets linked to that task. "a1" and "a2" differ in that last flag,
    // "off" has no access.
    std::map<std::string, BoardAgent> agents{
        {"a1", {"Ana", "w", true, false}},
        {"a2", {"Beto", "w", true, true}},
        {"off", {"Caio", "w", false, false}},
    };
    // The task the port reports for whichever agent asks. Setting another value starts a new task,
    // with its own card count and link.
    std::string root = "root-1";
    std::set<std::string> linked_roots;
    // The last function claims the link between a task and a card: insert() gives true the first
    // time a root is seen and false after that, so one card per root is linked. The names it lists
    // leave out other ids, which the listing then shows as removed.
    BoardToolPort port{
        [this](const std::string& id) -> std::optional<BoardAgent> {
            auto found = agents.find(id);
            return found == agents.end() ? std::nullopt : std::optional(found->second);
        },
        [this](const std::string&) { return std::optional(root); },
        [](const std::string&) {
            return std::map<std::string, std::string>{{"a1", "Ana"}, {"a2", "Beto"}};
        },
        [this](const std::string&, const std::string&) { return linked_roots.insert(root).second; },
    };

    // Without a path the store works in memory, but it still has to be loaded: an unloaded one
    // answers that it is not ready.
    ToolsFixture() { store.load(std::nullopt, std::nullopt); }

    // Folds both kinds of reply into one string. The "! " in front keeps a refusal from passing
    // for a normal answer with the same words.
    std::string call(const std::string& agent, const std::string& tool, const json& args = json::object()) {
        auto reply = board_agent_tool(&store, port, agent, tool, args);
        if (auto* refusal = std::get_if<BoardRefusal>(&reply)) return "! " + refusal->message;
        return std::get<std::string>(reply);
    }
    // "Card criado: " is 13 characters long and the 36 after it are the card's id. Another reply
    // is returned whole, so a refusal shows up in the failure message of the check that uses it as
    // an id.
    std::string create(const std::string& agent, const json& args) {
        const std::string reply = call(agent, "quadro_criar", args);
        return reply.starts_with("Card criado: ") ? reply.substr(13, 36) : reply;
    }
    Board board() { return board_get(store, "w"); }
    // The reference points into `b`, so the board must outlive it. It is also a snapshot: after a
    // change the test has to call board() again. A missing card throws, since there is nothing to
    // refer to.
    const records::Card& card(const Board& b, const std::string& id) {
        for (const auto& c : b.cards)
            if (c.id == id) return c;
        throw std::logic_error("no card " + id);
    }
    std::string column_name(const Board& b, const std::string& id) {
        for (const auto& c : b.columns)
            if (c.id == id) return c.name;
        return "";
    }
};

TEST(BoardTools, RefusalsBeforeTheBoard) {
    ToolsFixture f;
    // Access is checked before the tool's name: "off" gets the same refusal for "outra", which
    // does not exist, as for the real tools.
    for (const char* tool : {"quadro_listar", "quadro_criar", "outra"})
        EXPECT_EQ(f.call("off", tool), "! O quadro de tarefas não está liberado para você.") << tool;
    EXPECT_EQ(f.call("nobody", "quadro_listar"), "! Instância não encontrada.");
    EXPECT_EQ(f.call("a1", "outra"), "! Ferramenta desconhecida: outra");
    // Title and priority are both wrong, and the priority is the one reported.
    EXPECT_EQ(f.call("a1", "quadro_criar", {{"titulo", ""}, {"prioridade", "urgente"}}),
              "! Prioridade deve ser baixa, média ou alta.");
    // Arguments that are not an object, or a field that is not text, count as not given; they
    // cause a refusal and not a JSON exception.
    EXPECT_EQ(f.call("a1", "quadro_criar", "titulo"), "! Informe o título.");
    EXPECT_EQ(f.call("a1", "quadro_comentar", {{"card", 3}}), "! Informe o id do card (veja em quadro_listar).");
    EXPECT_EQ(board_tool_text_arg({{"coluna", 3}}, "coluna"), "");
}

TEST(BoardTools, ListingOfANewBoard) {
    ToolsFixture f;
    EXPECT_EQ(f.call("a1", "quadro_listar"),
              "Colunas: A fazer, Em andamento, Revisão, Teste, Feito. Final: Feito.\nNenhum card encontrado.");
    EXPECT_EQ(f.call("a1", "quadro_listar", {{"coluna", "x"}}),
              "! Coluna \"x\" não encontrada. Colunas: A fazer, Em andamento, Revisão, Teste, Feito.");
}

TEST(BoardTools, CreateMoveAndComment) {
    ToolsFixture f;
    // Priorities and column names match in either case: "ALTA" gives high and "em ANDAMENTO" the
    // column "Em andamento". Without a column the card goes to the first one.
    const std::string first = f.create("a1", {{"titulo", " Login "}, {"prioridade", "ALTA"}});
    const std::string second = f.create("a1", {{"titulo", "Cache"}, {"coluna", "em ANDAMENTO"}});
    Board b = f.board();
    EXPECT_EQ(f.card(b, first).priority, records::Priority::high);
    EXPECT_EQ(f.column_name(b, f.card(b, first).column), "A fazer");
    EXPECT_EQ(f.card(b, first).task, "root-1");
    // "a1" is not a recording agent, so its card notes the task but gets no assignee.
    EXPECT_EQ(f.card(b, first).assignee, "");
    EXPECT_EQ(f.column_name(b, f.card(b, second).column), "Em andamento");

    EXPECT_EQ(f.call("a1", "quadro_mover", {{"card", first}, {"coluna", "Feito"}}),
              "! Só o usuário move cards para a coluna final \"Feito\".");
    // A column can be given by its id as well as by its name.
    EXPECT_EQ(f.call("a1", "quadro_mover", {{"card", first}, {"coluna", b.columns[2].id}}),
              "Card movido para \"Revisão\".");
    EXPECT_EQ(f.call("a1", "quadro_mover", {{"card", "x"}, {"coluna", "Revisão"}}), "! Esse card não existe mais.");
    // The user's move into "Feito", which the tool refuses to an agent. It sets up the opposite
    // rule: an agent cannot take a card out of the final column either.
    board_update(f.store, "w", records::Action{records::Action::MoveCard{second, b.columns[4].id, 0}});
    EXPECT_EQ(f.call("a1", "quadro_mover", {{"card", second}, {"coluna", "Teste"}}),
              "! Este card está na coluna final: só o usuário o tira de lá.");
    EXPECT_EQ(f.call("a1", "quadro_comentar", {{"card", first}, {"texto", "  "}}), "! Informe o comentário.");
    EXPECT_EQ(f.call("a1", "quadro_comentar", {{"card", first}, {"texto", "feito\nlinha 2"}}),
              "Comentário adicionado.");

    // Ten cards per task; another task starts its own count.
    for (int i = 0; i < 8; ++i) f.create("a1", {{"titulo", "t" + std::to_string(i)}});
    // The two cards at the top and the eight of the loop make ten. Where they are now does not
    // matter: `second` counts though it is in the final column.
    EXPECT_EQ(f.call("a1", "quadro_criar", {{"titulo", "11"}}),
              "! Você já criou 10 cards nesta tarefa, o limite. Peça ao usuário para criar os demais.");
    f.root = "root-2";
    EXPECT_TRUE(f.call("a1", "quadro_criar", {{"titulo", "11"}}).starts_with("Card criado: "));
}

TEST(BoardTools, ListingFilters) {
    ToolsFixture f;
    // 400 characters, past the 300 a listing shows before the ellipsis; asking for the one card
    // gives the full text.
    const std::string mine = f.create("a1", {{"titulo", "Meu"}, {"descricao", std::string(400, 'd')}});
    const std::string theirs = f.create("a1", {{"titulo", "Deles"}});
    const std::string gone = f.create("a1", {{"titulo", "Sumido"}});
    // The tools offer these tests no way to assign a card, so this goes to the store. The empty
    // fields leave title and description as they were.
    const auto assign = [&](const std::string& card, const std::string& who) {
        board_update(f.store, "w", records::Action{records::Action::UpdateCard{card, {{}, {}, {}, who}}});
    };
    assign(mine, "a1");
    assign(theirs, "a2");
    // An id the port has no name for, as when an agent was deleted; its cards are still listed.
    assign(gone, "removed");
    f.call("a2", "quadro_comentar", {{"card", mine}, {"texto", "um\ndois"}});
    const std::string list = f.call("a1", "quadro_listar");
    EXPECT_NE(list.find("- [" + mine + "] Meu · coluna A fazer · prioridade média · responsável Ana\n  " +
                        std::string(300, 'd') + "\u2026\n  1 comentário(s)"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("Sumido · coluna A fazer · prioridade média · responsável instância removida"),
              std::string::npos);
    // "você" stands for the agent that asks, here "a1", and the match also ignores the case of the
    // accented letter. Other values are matched by the agent's name.
    const std::string own = f.call("a1", "quadro_listar", {{"responsavel", "VOCÊ"}});
    EXPECT_NE(own.find(mine), std::string::npos);
    EXPECT_EQ(own.find(theirs), std::string::npos);
    const std::string beto = f.call("a1", "quadro_listar", {{"responsavel", "beto"}});
    EXPECT_NE(beto.find(theirs), std::string::npos);
    EXPECT_EQ(beto.find(mine), std::string::npos);
    const std::string full = f.call("a1", "quadro_listar", {{"card", mine}});
    // The second line of a comment is indented under its first, so it cannot be taken for a new
    // entry of the list.
    EXPECT_NE(full.find(std::string(400, 'd') + "\n  · Beto: um\n    dois"), std::string::npos) << full;
}

TEST(BoardTools, ARecordingAgentsFirstCardFollowsItsTask) {
    ToolsFixture f;
    // Uses call() and not create(), because the end of the reply is what is tested; the id is then
    // cut out by hand.
    const std::string reply = f.call("a2", "quadro_criar", {{"titulo", "Tarefa"}});
    EXPECT_TRUE(reply.ends_with(
        ". Ele ficou ligado a esta tarefa: o Kestrova o move e comenta o resultado quando ela terminar."))
        << reply;
    const std::string id = reply.substr(13, 36);
    Board b = f.board();
    // The linked card is assigned to its agent and starts in "Em andamento", not in the first
    // column.
    EXPECT_EQ(f.card(b, id).assignee, "a2");
    EXPECT_EQ(f.column_name(b, f.card(b, id).column), "Em andamento");
    EXPECT_TRUE(f.call("a2", "quadro_criar", {{"titulo", "Outra"}}).ends_with("."));
    // Same root, so the port refuses a second link and the reply does not speak of one.
    EXPECT_EQ(f.call("a2", "quadro_criar", {{"titulo", "Outra"}}).find("ligado"), std::string::npos);

    // When the task ends the card moves on with the answer as a comment.
    board_task_card_finish(&f.store, "w", id, "a2", "Beto", {true, "Pronto."});
    b = f.board();
    EXPECT_EQ(f.column_name(b, f.card(b, id).column), "Revisão");
    EXPECT_EQ(f.card(b, id).comments.back().text, "Pronto.");
    EXPECT_EQ(f.card(b, id).comments.back().author.name, "Beto");
}

TEST(BoardTools, TaskCardsSentAndEnded) {
    ToolsFixture f;
    const std::string id = f.create("a1", {{"titulo", "Enviado"}});
    // An empty optional means the card was moved; otherwise it holds the reason why not.
    EXPECT_EQ(board_task_card_start(&f.store, "w", id, "a1"), std::nullopt);
    Board b = f.board();
    EXPECT_EQ(f.column_name(b, f.card(b, id).column), "Em andamento");
    EXPECT_EQ(board_task_card_start(&f.store, " ", id, "a1"), "Workspace inválido.");
    EXPECT_EQ(board_task_card_start(&f.store, "w", "x", "a1"), "Esse card não existe mais.");
    // No store at all gives the same answer as one that was not loaded.
    EXPECT_EQ(board_task_card_start(nullptr, "w", id, "a1"), kBoardNotReady);
    // A task that failed leaves its card in "Em andamento", and the reason goes into a comment
    // behind a fixed opening. Success moves the card to "Revisão" with the plain answer.
    board_task_card_finish(&f.store, "w", id, "a1", "Ana", {false, "a tarefa foi interrompida."});
    b = f.board();
    EXPECT_EQ(f.column_name(b, f.card(b, id).column), "Em andamento");
    EXPECT_EQ(f.card(b, id).comments.back().text, "A tarefa não terminou: a tarefa foi interrompida.");
    board_task_card_finish(&f.store, "w", "x", "a1", "Ana", {true, ""});  // deleted meanwhile: nothing
    EXPECT_EQ(f.board().cards.size(), 1u);
}

TEST(BoardTools, ToolsAndTaskCardsUnderLoadAllLand) {
    ToolsFixture f;
    // Created before the threads start, so they all compete for one card and a lost update would
    // show in its comments.
    const std::string sent = f.create("a1", {{"titulo", "Enviado"}});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                f.call("a1", "quadro_comentar", {{"card", sent}, {"texto", std::to_string(t * 10 + i)}});
                board_task_card_start(&f.store, "w", sent, "a1");
                // Ends as a failure on purpose: the card gets a comment but stays in "Em
                // andamento", so the rounds of the other threads find it there.
                board_task_card_finish(&f.store, "w", sent, "a1", "Ana", {false, "x"});
            }
        });
    for (auto& t : threads) t.join();
    // Each round leaves two comments, the tool's and the one of the failed task: 4 threads x 10
    // rounds x 2 = 80. Starting the task adds none.
    EXPECT_EQ(f.card(f.board(), sent).comments.size(), 80u);
}

}  // namespace
}  // namespace kestrova::storage
