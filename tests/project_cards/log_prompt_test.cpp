/*
 * Checks what an agent is told about its linked logs: the server name each usable card gets, the
 * prompt block listing them, and the notice of new error lines. The first two work on plain card
 * lists. The notice also needs the LogCards store, since it looks past a position remembered for
 * each instance, so the checks in that test depend on the calls before them.
 */
#include <gtest/gtest.h>

#include "project_cards/log_prompt.hpp"
#include "tests/project_cards/log_fixture.hpp"

namespace kestrova::project_cards {
namespace {

records::LogLink named(const std::string& id, const std::string& name) {
    auto card = test::command_card(id, " npm start ");
    card.name = name;
    return card;
}

TEST(LogPrompt, ServerNames) {
    auto file = test::file_card("f", "");
    // Names are lower-cased and each run of other characters becomes one dash, so "Ação
    // Rápida--1" gives a-o-r-pida-1. With nothing left, as in "!!!", the name falls back to "log";
    // a repeat gets "-2"; thirty q's are cut to 24. The empty path and the id with a space get no
    // server.
    const auto names = log_card_server_names({named("a", "Backend API"), named("b", "Logs"), named("c", "Logs"),
                                              named("d", "!!!"), named("e", std::string(30, 'q')), file,
                                              named("bad id", "X"), named("g", "Ação  Rápida--1")});
    std::vector<std::string> got;
    for (const auto& [name, card] : names) got.push_back(name);
    EXPECT_EQ(got, (std::vector<std::string>{"kestrova-log-backend-api", "kestrova-log-logs", "kestrova-log-logs-2",
                                             "kestrova-log-log", "kestrova-log-" + std::string(24, 'q'),
                                             "kestrova-log-a-o-r-pida-1"}));
}

TEST(LogPrompt, BlockListsTheFollowedCards) {
    auto api = named("a", "API");
    api.description = "  o servidor local  ";
    auto file = test::file_card("f", " /var/log/app.log ");
    const std::string block = logs_prompt({api, file, test::file_card("g", " ")});
    EXPECT_TRUE(block.starts_with("LOGS (ligados pelo Kestrova)\nO Kestrova acompanha estes logs ao vivo;"));
    EXPECT_TRUE(block.ends_with(
        "buscas gastam menos contexto.\n- API: comando `npm start` (servidor kestrova-log-api) — o servidor local\n"
        "- Arquivo: arquivo /var/log/app.log (servidor kestrova-log-arquivo)"))
        << block;
}

TEST(LogPrompt, NewErrorNotices) {
    auto api = named("a", "API");
    api.notify = true;
    auto quiet = named("q", "Quieto");
    auto panics = named("p", "Pânico");
    panics.notify = true;
    // A card's own pattern is trimmed, ignores case and replaces the default words: "PANIC: caiu"
    // counts, "error sem pânico" does not.
    panics.errors = " panic ";
    const std::vector<records::LogLink> cards{api, quiet, panics};
    LogCards logs;
    auto a = logs.entry("a");
    auto q = logs.entry("q");
    auto p = logs.entry("p");
    log_card_append(*a, "ERROR antes");

    EXPECT_FALSE(log_new_errors_notice(logs, "i1", cards));  // the first check records where each card stands
    for (int i = 0; i < 45; ++i) log_card_append(*a, "Traceback " + std::to_string(i));
    log_card_append(*a, "tudo certo");
    log_card_append(*q, "error no quieto");
    log_card_append(*p, "error sem pânico");
    log_card_append(*p, "PANIC: caiu");
    const auto notice = log_new_errors_notice(logs, "i1", cards);
    ASSERT_TRUE(notice);
    std::string expected =
        "[Kestrova] Erros novos nos logs ligados desde a sua tarefa anterior (use log_buscar para ver o contexto):\n"
        "Log \"API\" · 45 linhas de erro (as 30 mais recentes):\n";
    // The heading counts all 45 lines, but only the last 30 are quoted, 15 to 44.
    for (int i = 15; i < 45; ++i) expected += "Traceback " + std::to_string(i) + (i < 44 ? "\n" : "");
    expected += "\n\nLog \"Pânico\" · 1 linha de erro:\nPANIC: caiu";
    EXPECT_EQ(*notice, expected);
    EXPECT_FALSE(log_new_errors_notice(logs, "i1", cards));
    // Another instance has its own positions.
    EXPECT_FALSE(log_new_errors_notice(logs, "i2", cards));
    log_card_append(*a, "fatal");
    // Skips the 106 bytes of the header line, newline included. The tracebacks are absent because
    // i2's first check set its position after them.
    EXPECT_EQ(log_new_errors_notice(logs, "i2", cards)->substr(106), "Log \"API\" · 1 linha de erro:\nfatal");
}

}  // namespace
}  // namespace kestrova::project_cards
