/*
 * Calls log_card_tool as an agent would and compares the exact answers for reading, searching and
 * waiting. Lines are appended straight to the store, so a command card can hold text while
 * stopped; where it has to be running, the test starts `sleep 300`, which prints nothing by
 * itself. The waiting cases run the call on a second thread while the test's own thread feeds or
 * stops the card.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "project_cards/log_followers.hpp"
#include "project_cards/log_tools.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/project_cards/log_fixture.hpp"

// The agents' log tools on cards fed directly, one configured instance
// "inst" linked to them.
namespace kestrova::project_cards {
namespace {

using nlohmann::json;
using test::wait_until;

class LogTools : public ::testing::Test {
protected:
    LogTools() {
        command_ = test::command_card("cmd", "npm run dev");
        command_.name = "API";
        file_ = test::file_card("file", (home_.root() / "app.log").string());
        file_.name = "App";
    }

    // Folds both outcomes into one string: a ConsultError comes back with "ERRO: " in front, so a
    // refusal cannot pass for a normal answer in a comparison.
    std::string answer(const std::string& card, const std::string& tool, const json& args = json::object()) {
        auto reply = log_card_tool(logs_, lookup(), "inst", card, tool, args);
        if (auto* failure = std::get_if<app::ConsultError>(&reply)) return "ERRO: " + failure->text;
        return std::get<std::string>(reply);
    }

    app::AgentConfigLookup lookup() {
        // Builds the config anew at each call from the fixture's current cards. It captures this,
        // so it must not outlive the fixture.
        return [this](const std::string& id) -> std::optional<records::AgentConfig> {
            if (id != "inst") return std::nullopt;
            records::AgentConfig config;
            config.id = id;
            config.logs = {command_, file_};
            return config;
        };
    }

    // Stores the lines without starting anything, which leaves a stopped card "parado". The lines
    // go in one by one, so a reader on another thread may see part of a batch.
    void append(const std::vector<std::string>& lines) {
        auto card = logs_.entry("cmd");
        for (const auto& line : lines) log_card_append(*card, line);
    }

    // Declared before logs_, so the temporary home is still there while the cards are destroyed.
    TempHome home_;
    LogCards logs_;
    records::LogLink command_;
    records::LogLink file_;
};

TEST_F(LogTools, RefusalsComeFirst) {
    EXPECT_EQ(log_card_tool(logs_, lookup(), "outra", "cmd", "log_ler", json()).index(), 1u);
    // The card is linked, but it is a command card that is stopped and has no lines: a tool cannot
    // start it, so the agent is told to ask the user.
    EXPECT_EQ(answer("cmd", "log_ler").substr(0, 7), "ERRO: O");
    EXPECT_EQ(answer("cmd", "log_ler"),
              "ERRO: O log \"API\" está parado. Peça ao usuário para iniciá-lo no card (comando: npm run dev).");
    EXPECT_EQ(answer("solto", "log_ler"), "ERRO: Este card de log não está mais ligado a você.");
    auto reply = log_card_tool(logs_, lookup(), "outra", "cmd", "log_ler", json());
    EXPECT_EQ(std::get<app::ConsultError>(reply).text, "Instância não encontrada.");
    // One kept line is enough to get past the "parado" refusal, and only then do the tool's name
    // and arguments get checked.
    append({"a"});
    EXPECT_EQ(answer("cmd", "log_apagar"), "ERRO: Ferramenta desconhecida: log_apagar");
    EXPECT_EQ(answer("cmd", "log_buscar", {{"padrao", "  "}}), "ERRO: Informe o padrão a buscar.");
    EXPECT_EQ(answer("cmd", "log_buscar", {{"padrao", 3}}), "ERRO: Informe o padrão a buscar.");
    // Arguments that are not an object count as having no pattern.
    EXPECT_EQ(answer("cmd", "log_aguardar", json::array()), "ERRO: Informe o padrão a aguardar.");
    // Alternatives that are all empty leave nothing to look for.
    EXPECT_EQ(answer("cmd", "log_buscar", {{"padrao", " | |"}}), "ERRO: Informe o padrão a buscar.");
    EXPECT_EQ(answer("cmd", "log_aguardar", {{"padrao", "|"}}), "ERRO: Informe o padrão a aguardar.");
}

TEST_F(LogTools, ReadingAllAndOnlyTheNew) {
    append({"um", "dois", "três"});
    EXPECT_EQ(answer("cmd", "log_ler", {{"apenas_novas", true}}),
              "Log \"API\" (parado) · 3 linhas novas:\num\ndois\ntrês");
    EXPECT_EQ(answer("cmd", "log_ler", {{"apenas_novas", true}}),
              "Log \"API\" (parado): nenhuma linha nova desde a sua última leitura.");
    append({"quatro"});
    EXPECT_EQ(answer("cmd", "log_ler", {{"apenas_novas", true}}), "Log \"API\" (parado) · 1 linha novas:\nquatro");
    // Without apenas_novas the answer is the tail of the log, so "três" comes back although it was
    // already read.
    EXPECT_EQ(answer("cmd", "log_ler", {{"linhas", 2}}), "Log \"API\" (parado) · 2 linhas:\ntrês\nquatro");
    // A stopped command card with nothing kept sends the agent to the user.
    log_card_clear(logs_, "cmd");
    EXPECT_TRUE(answer("cmd", "log_ler").starts_with("ERRO: O log \"API\" está parado."));
    ASSERT_FALSE(log_card_start(logs_, test::command_card("cmd", "sleep 300")));
    // Cleared again after the start, so that the card is running and yet has no lines.
    log_card_clear(logs_, "cmd");
    EXPECT_EQ(answer("cmd", "log_ler"), "Log \"API\" (rodando): nenhuma linha ainda.");
    log_card_stop(logs_, "cmd");
}

TEST_F(LogTools, CountArguments) {
    // Numbers lose their fraction and are then held between 1 and the maximum: 12.9 gives 12, -0.5
    // gives 1, 5000 gives 1000. Anything that is not a number, the string "20" and true included,
    // gives the default of 150.
    const struct {
        json value;
        std::uint64_t count;
    } cases[] = {{json(), 150},    {json(0), 1},    {json(5000), 1000}, {json("20"), 150}, {json(-4), 1},
                 {json(12.9), 12}, {json(-0.5), 1}, {json(1e9), 1000},  {json(true), 150}, {json(7), 7}};
    for (const auto& c : cases)
        EXPECT_EQ(log_tool_count({{"linhas", c.value}}, "linhas", 150, 1000), c.count) << c.value.dump();
    EXPECT_EQ(log_tool_count(json::array(), "linhas", 150, 1000), 150u);
    EXPECT_EQ(log_tool_count({{"segundos", 500}}, "segundos", 30, 120), 120u);
}

TEST_F(LogTools, SearchBlocksAndBounds) {
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) lines.push_back("linha " + std::to_string(i));
    lines[10] = "ERROR dez";
    lines[14] = "timeout catorze";
    append(lines);
    EXPECT_EQ(answer("cmd", "log_buscar", {{"padrao", "ERROR|Timeout"}}),
              "2 ocorrências no log \"API\":\nlinha 8\nlinha 9\nERROR dez\nlinha 11\nlinha 12\nlinha 13\ntimeout "
              "catorze\nlinha 15\nlinha 16");
    EXPECT_EQ(answer("cmd", "log_buscar", {{"padrao", "dez|catorze"}, {"contexto", 1}}),
              "2 ocorrências no log \"API\":\nlinha 9\nERROR dez\nlinha 11\n--\nlinha 13\ntimeout catorze\nlinha 15");
    EXPECT_TRUE(answer("cmd", "log_buscar", {{"padrao", "dez"}, {"contexto", 2.0}})
                    .starts_with("1 ocorrência no log \"API\":\nlinha 8\nlinha 9\nERROR dez\n"));
    // The answer shows the alternatives as they are searched for: trimmed, lower-cased and joined
    // by "ou".
    EXPECT_EQ(answer("cmd", "log_buscar", {{"padrao", "Nada | Falta"}}),
              "Nenhuma linha do log \"API\" contém nada ou falta.");

    std::vector<std::string> many(300, "falha");
    append(many);
    const std::string found = answer("cmd", "log_buscar", {{"padrao", "falha"}, {"contexto", 0}});
    EXPECT_TRUE(found.starts_with("300 ocorrências no log \"API\" (mostrando as 40 mais recentes):\nfalha\n")) << found;

    // A hundred lines of 606 bytes come to about 60,000, well over the 24,000 allowed for the
    // body, so here size does the cutting. The bound below is in bytes and leaves room for the
    // closing notice.
    std::vector<std::string> wide(100, "largo " + std::string(600, 'w'));
    append(wide);
    const std::string cut = answer("cmd", "log_buscar", {{"padrao", "largo"}, {"limite", 200}, {"contexto", 10}});
    EXPECT_TRUE(cut.ends_with("\n[… resultado cortado; refine o padrão …]"));
    EXPECT_LE(cut.size(), 24000u + std::string("\n[… resultado cortado; refine o padrão …]").size());
}

TEST_F(LogTools, WaitingForALine) {
    // Already there before any wait begins, so it must not satisfy the waits for "ready" below.
    append({"velha ready"});
    // Timeout, with and without new lines.
    EXPECT_EQ(answer("cmd", "log_aguardar", {{"padrao", "ready"}, {"segundos", 1}}),
              "O log \"API\" parou antes de aparecer ready.");
    ASSERT_FALSE(log_card_start(logs_, test::command_card("cmd", "sleep 300")));
    EXPECT_EQ(answer("cmd", "log_aguardar", {{"padrao", "ready"}, {"segundos", 1}}),
              "Nenhuma linha com ready apareceu no log \"API\" em 1 s. Nenhuma linha nova nesse tempo.");

    auto waiting = std::async(std::launch::async, [&] {
        return answer("cmd", "log_aguardar", {{"padrao", "READY|listening"}, {"segundos", 60}});
    });
    // More lines surround the match than the answer may hold: eight before it and twelve after.
    std::vector<std::string> batch;
    for (int i = 0; i < 8; ++i) batch.push_back("b" + std::to_string(i));
    batch.push_back("server listening");
    for (int i = 0; i < 12; ++i) batch.push_back("a" + std::to_string(i));
    // Lines that arrive before the wait begins do not count: a batch goes in until it is seen.
    while (waiting.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) append(batch);
    // Fifteen lines: five before the match, the match itself and nine after it.
    EXPECT_EQ(waiting.get(),
              "Apareceu no log \"API\":\nb3\nb4\nb5\nb6\nb7\nserver listening\na0\na1\na2\na3\na4\na5\na6\na7\na8");

    auto timed_out = std::async(std::launch::async, [&] {
        return answer("cmd", "log_aguardar", {{"padrao", "nunca"}, {"segundos", 1}});
    });
    while (timed_out.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) append({"tique"});
    // Only the beginning is compared, because how many "tique" lines fit into the second depends
    // on timing.
    const std::string late = timed_out.get();
    EXPECT_TRUE(
        late.starts_with("Nenhuma linha com nunca apareceu no log \"API\" em 1 s. Linhas novas nesse tempo:\ntique"))
        << late;

    // The limit of 60 s is far longer than the stop takes, so the answer comes from the card
    // stopping and not from a timeout.
    auto stopped = std::async(std::launch::async, [&] {
        return answer("cmd", "log_aguardar", {{"padrao", "nunca"}, {"segundos", 60}});
    });
    while (stopped.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) log_card_stop(logs_, "cmd");
    EXPECT_EQ(stopped.get(), "O log \"API\" parou antes de aparecer nunca.");
}

TEST_F(LogTools, AToolStartsAStoppedFileCard) {
    // The temporary stream closes at the end of this statement, so the line is in the file before
    // the tool opens it.
    std::ofstream(file_.path) << "pronto\n";
    EXPECT_TRUE(answer("file", "log_ler").starts_with("Log \"App\" (rodando) · "));
    // The follower reads at its own pace, so the line may arrive after the first answer.
    EXPECT_TRUE(wait_until([&] { return test::has_line(logs_, "file", "pronto"); }));
    // Calls side by side on a stopped card start one follower.
    log_card_stop(logs_, "file");
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            return answer("file", "log_buscar", {{"padrao", "acompanhando"}});
        }));
    // The answers themselves do not matter; get() makes sure that every call has ended before the
    // lines are counted.
    for (auto& call : calls) call.get();
    const auto lines = test::texts(logs_, "file");
    // One such line is written per start: the first from log_ler above, the second from the four
    // calls together. A follower for each call would make five.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "── acompanhando " + file_.path + " ──"), 2);
    log_card_stop(logs_, "file");
}

}  // namespace
}  // namespace kestrova::project_cards
