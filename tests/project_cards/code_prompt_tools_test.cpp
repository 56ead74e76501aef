// A code card's server names, its prompt block and the refusals of its tool,
// over real folders. This program never stores an application handle, so a
// call that passes every check meets the "cannot open the viewer" refusal.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "project_cards/code_prompt.hpp"
#include "project_cards/code_tools.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using records::CodeLink;

// The four folders exist for each test. "sumiu" is deliberately absent from the list, so a card
// that points there has a missing folder, and arquivo.txt gives a path that exists but is no
// folder.
class CodeCardPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"web", "App", "Meu Projeto", "outro"}) fs::create_directories(home_.root() / name);
        std::ofstream(home_.root() / "arquivo.txt") << "x";
    }
    std::string at(const std::string& name) const { return (home_.root() / name).string(); }

    TempHome home_;
};

TEST_F(CodeCardPrompt, DisplayNames) {
    // A name that is not blank wins, trimmed. Otherwise the last component of the trimmed path is
    // used, with a closing slash ignored, so "App/" still gives App. When the path offers no
    // usable component, as with "/", an empty path or "a/..", the name is "Código".
    const std::vector<std::pair<CodeLink, std::string>> rows{
        {{"c", "  Front  ", at("web"), ""}, "Front"},
        {{"c", " ", "  " + at("App") + "  ", ""}, "App"},
        {{"c", "", at("App") + "/", ""}, "App"},
        {{"c", "", "/", ""}, "Código"},
        {{"c", "", "", ""}, "Código"},
        {{"c", "", "a/..", ""}, "Código"},
    };
    for (const auto& [card, name] : rows) EXPECT_EQ(code_card_display_name(card), name) << card.path;
}

TEST_F(CodeCardPrompt, ServerNamesAndPromptLines) {
    const std::string letters30 = "abcdefghijklmnopqrstuvwxyzabcd";
    // The part after the prefix is the display name in lower case, with each run of other
    // characters turned into one hyphen: the two bytes of "ó" in "Código" give "c-digo". It is cut
    // to 24 characters, so the 30 letters of c6 end at x. In c7 the 24th character is the hyphen
    // made from the space, and it stays. "?!" leaves nothing and becomes "card", and the second
    // "web" gets "-2".
    const std::vector<CodeLink> cards{
        {"c1", "Web", at("web"), "  o site  "},
        {"c2", "web", at("outro"), "   "},
        {"c3", "Código Fonte", at("web"), ""},
        {"c4", "", at("App"), ""},
        {"c5", "?!", at("web"), ""},
        {"c6", letters30, at("web"), ""},
        {"c7", "abcdefghijklmnopqrstuvw xyz", at("web"), ""},
        {"", "Sem id", at("web"), ""},
        {"c8", "Apagado", at("sumiu"), ""},
        {"c9", "Arquivo", at("arquivo.txt"), ""},
        {"c10", "Espaços", "  " + at("Meu Projeto") + " ", ""},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [name, card] : code_card_server_names(cards)) got.emplace_back(name, card.id);
    // c8 and c9 are absent because their paths are not existing folders, and so is the card
    // without an id. The remaining cards keep their input order, which also decides who gets the
    // name without a number.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"kestrova-codigo-web", "c1"},
        {"kestrova-codigo-web-2", "c2"},
        {"kestrova-codigo-c-digo-fonte", "c3"},
        {"kestrova-codigo-app", "c4"},
        {"kestrova-codigo-card", "c5"},
        {"kestrova-codigo-abcdefghijklmnopqrstuvwx", "c6"},
        {"kestrova-codigo-abcdefghijklmnopqrstuvw-", "c7"},
        {"kestrova-codigo-espa-os", "c10"},
    };
    EXPECT_EQ(got, expected);

    // The prompt lists the same cards under the same server names as above, so the two must change
    // together. Names here keep their own spelling, paths are trimmed, and a description adds its
    // dash and text unless it is blank, as it is for c2.
    EXPECT_EQ(code_prompt(cards),
              "CÓDIGO (ligado pelo Kestrova)\nO usuário vê o projeto num painel de código só leitura. Quando quiser "
              "mostrar um trecho a ele, chame codigo_abrir com o arquivo (relativo à pasta do card) e a linha: o "
              "painel abre ali. A ferramenta não devolve o conteúdo; para ler o arquivo, use as suas ferramentas de "
              "sempre.\n- Web: " +
                  at("web") + " (servidor kestrova-codigo-web) — o site\n- web: " + at("outro") +
                  " (servidor kestrova-codigo-web-2)\n- Código Fonte: " + at("web") +
                  " (servidor kestrova-codigo-c-digo-fonte)\n- App: " + at("App") +
                  " (servidor kestrova-codigo-app)\n- ?!: " + at("web") + " (servidor kestrova-codigo-card)\n- " +
                  letters30 + ": " + at("web") + " (servidor kestrova-codigo-abcdefghijklmnopqrstuvwx)\n- " +
                  "abcdefghijklmnopqrstuvw xyz: " + at("web") +
                  " (servidor kestrova-codigo-abcdefghijklmnopqrstuvw-)\n- Espaços: " + at("Meu Projeto") +
                  " (servidor kestrova-codigo-espa-os)");
    // These are the card without an id, the one with a missing folder and the one that points at a
    // file. On their own they give an empty list, so no server would be named for them.
    EXPECT_TRUE(code_card_server_names({cards[7], cards[8], cards[9]}).empty());
}

// Every refusal, in the order the tool checks; none reaches the viewer.
TEST_F(CodeCardPrompt, ToolRefusals) {
    fs::create_directories(home_.root() / "web" / "src");
    // Three line feeds and text after the last make four lines. uma.ts ends with its line feed and
    // counts as one line, not two.
    std::ofstream(home_.root() / "web" / "src" / "main.ts") << "um\ndois\ntrês\nquatro";
    std::ofstream(home_.root() / "web" / "src" / "uma.ts") << "x\n";
    // Opening the stream is enough to create the empty file.
    std::ofstream(home_.root() / "web" / "src" / "vazio.ts");
    // This file exists right beside the card folder, so the refusal of ../segredo.txt comes from
    // where it lies and not from its absence.
    std::ofstream(home_.root() / "segredo.txt") << "x";
    const std::vector<CodeLink> cards{{"c1", "Web", at("web"), ""}, {"c2", "Sumiu", at("sumiu"), ""}};
    // Stands in for the application's lookup and knows a single instance, inst-1. The lambda holds
    // cards by reference, so cards has to outlive each call made through it.
    const app::AgentConfigLookup configs = [&](const std::string& id) -> std::optional<records::AgentConfig> {
        if (id != "inst-1") return std::nullopt;
        records::AgentConfig config;
        config.codes = cards;
        return config;
    };
    struct Row {
        std::string instance, card, tool;
        nlohmann::json args;
        std::string error;
    };
    // Most rows are valid up to the check they aim at, so each sentence shows which check came
    // first. "C1" fails because card ids are compared with their case. The c2 row names a file
    // that does not exist either, yet the folder is what gets reported. Null arguments and a
    // number in "arquivo" are answered like a missing file name. A line past the end has three
    // sentences: for several lines, for one line and for an empty file.
    const std::vector<Row> rows{
        {"outra", "c1", "codigo_abrir", {{"arquivo", "src/main.ts"}}, "Instância não encontrada."},
        {"inst-1",
         "C1",
         "codigo_abrir",
         {{"arquivo", "src/main.ts"}},
         "Este card de Código não está mais ligado a você."},
        {"inst-1", "c1", "codigo_ler", {{"arquivo", "src/main.ts"}}, "Ferramenta desconhecida: codigo_ler"},
        {"inst-1", "c2", "codigo_abrir", {{"arquivo", "a.txt"}}, "A pasta do card não existe mais."},
        {"inst-1", "c1", "codigo_abrir", nullptr, "Informe o arquivo."},
        {"inst-1", "c1", "codigo_abrir", {{"arquivo", 3}}, "Informe o arquivo."},
        {"inst-1",
         "c1",
         "codigo_abrir",
         {{"arquivo", "../segredo.txt"}},
         "O arquivo ../segredo.txt fica fora da pasta do card."},
        {"inst-1", "c1", "codigo_abrir", {{"arquivo", "src/nada.ts"}}, "O arquivo src/nada.ts não existe."},
        {"inst-1", "c1", "codigo_abrir", {{"arquivo", "src"}}, "src não é um arquivo."},
        {"inst-1",
         "c1",
         "codigo_abrir",
         {{"arquivo", "src/main.ts"}, {"linha", 5}},
         "src/main.ts tem 4 linhas: escolha uma linha de 1 a 4."},
        {"inst-1",
         "c1",
         "codigo_abrir",
         {{"arquivo", "src/uma.ts"}, {"linha", 2}},
         "src/uma.ts tem 1 linha: abra-o na linha 1."},
        {"inst-1",
         "c1",
         "codigo_abrir",
         {{"arquivo", "src/vazio.ts"}, {"linha", 9999}},
         "src/vazio.ts está vazio: abra-o na linha 1."},
        // The last line, even without its line feed, is one; past the checks only the viewer is missing.
        {"inst-1",
         "c1",
         "codigo_abrir",
         {{"arquivo", "src/main.ts"}, {"linha", 4}},
         "O Kestrova não pode abrir o painel agora."},
        {"inst-1", "c1", "codigo_abrir", {{"arquivo", "src/vazio.ts"}}, "O Kestrova não pode abrir o painel agora."},
    };
    for (const auto& row : rows) {
        const auto reply = code_card_tool(configs, row.instance, row.card, row.tool, row.args);
        // Stops at the first row that is not refused, since std::get on the next line would throw
        // for it.
        ASSERT_TRUE(std::holds_alternative<app::ConsultError>(reply)) << row.error;
        EXPECT_EQ(std::get<app::ConsultError>(reply).text, row.error);
    }
}

}  // namespace
}  // namespace kestrova::project_cards
