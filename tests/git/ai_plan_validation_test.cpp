// An AI's answer turned into the reviewed commits: JSON cut out of its text,
// names mapped onto the changed files, attribution lines dropped.
#include "git/ai_plan_validation.hpp"

#include <gtest/gtest.h>

#include "git/git_runner.hpp"

namespace kestrova::git {
namespace {

using records::PlanFile;
using records::RawCommit;

// The summary of the last commit, which holds the files no commit of the answer claimed; its
// message stays empty for the user to write.
const std::string kUnclassified = "Arquivos que a IA não classificou. Escreva a mensagem ou mova-os para outro commit.";

// Attribution is matched without regard to case or indentation, but "co-authored-by" needs its
// colon. "Generated with" counts anywhere in a line: "regenerated without cache" contains it and
// goes too. The outer whitespace and a carriage return at a line's end are removed, while inner
// blank lines and indentation stay. A message of nothing but attribution becomes empty.
TEST(CleanCommitMessageTest, AttributionLinesAreDropped) {
    const struct {
        const char* text;
        const char* cleaned;
    } rows[] = {
        {"feat: entrada\n\nCo-Authored-By: Bot <b@x>\n", "feat: entrada"},
        {"assunto\n  CO-AUTHORED-BY: alguém  ", "assunto"},
        {"assunto\n\xF0\x9F\xA4\x96 feito por robô\ncorpo", "assunto\ncorpo"},
        {"assunto\nGenerated With Claude Code\nregenerated without cache\nfim", "assunto\nfim"},
        {"assunto\n\ncorpo\n\n\nmais", "assunto\n\ncorpo\n\n\nmais"},
        {"  assunto\r\n  corpo recuado  \r\n", "assunto\n  corpo recuado"},
        {"Co-authored-by: a\n\xF0\x9F\xA4\x96 Generated with x\n", ""},
        {"co-authored-by sem dois-pontos", "co-authored-by sem dois-pontos"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(clean_commit_message(row.text), row.cleaned) << row.text;
}

// Whitespace is trimmed and every leading "./" removed before backslashes become slashes, so
// ".\src\a.cpp" ends as "./src/a.cpp" with its prefix kept. Parent and absolute paths pass through
// unresolved.
TEST(NormalizePlanPathTest, NamesTheAiMayWrite) {
    const struct {
        const char* name;
        const char* path;
    } rows[] = {
        {"src/a.cpp", "src/a.cpp"},
        {"  src/a.cpp\t", "src/a.cpp"},
        {"./src/a.cpp", "src/a.cpp"},
        {"././src/a.cpp", "src/a.cpp"},
        {"src\\a.cpp", "src/a.cpp"},
        {".\\src\\a.cpp", "./src/a.cpp"},
        {"../a.cpp", "../a.cpp"},
        {"", ""},
        {"com espaço.txt", "com espaço.txt"},
        {"/abs/a.cpp", "/abs/a.cpp"},
    };
    for (const auto& row : rows) EXPECT_EQ(normalize_plan_path(row.name), row.path) << row.name;
}

// Gives the GitError's text, or a fixed marker when the answer was accepted. Any other exception
// escapes and fails the test.
std::string failure(std::string_view answer, const std::vector<PlanFile>& files) {
    try {
        validate_plan(answer, files);
    } catch (const GitError& error) {
        return error.what();
    }
    return "(sem erro)";
}

TEST(ValidatePlanTest, AnswersThatHoldNoPlan) {
    const std::string no_json = "A IA não devolveu um plano de commits em JSON.";
    // An opening brace with a closing one after it is the least that counts as JSON; the third
    // answer has both, but in the wrong order.
    for (const char* answer : {"", "sem chaves", "} ao contrário {", "{ só abre"})
        EXPECT_EQ(failure(answer, {}), no_json) << answer;
    const std::string invalid = "A IA devolveu um plano inválido: ";
    // The cut runs from the first opening brace to the last closing one, so two objects side by
    // side are taken together and do not parse as one.
    EXPECT_TRUE(failure(R"({"commits":[]} {"commits":[]})", {}).starts_with(invalid));
    EXPECT_TRUE(failure(R"({"commits":3})", {}).starts_with(invalid));
    // A files entry that is null is refused as a whole plan, not read as an empty list.
    EXPECT_TRUE(failure(R"({"commits":[{"files":null}]})", {}).starts_with(invalid));
}

TEST(ValidatePlanTest, NamesAreMappedAndEveryFileLandsOnce) {
    const std::vector<PlanFile> files = {
        {"src/novo.cpp", "src/velho.cpp", "R"}, {"a.txt", std::nullopt, "M"}, {"b.txt", std::nullopt, "A"},
        {"c d.txt", std::nullopt, "D"},         {"e.txt", std::nullopt, "M"},
    };
    // In the first commit the old path src/velho.cpp stands for src/novo.cpp, so naming the new
    // path as well adds nothing. The second names an unknown file and a.txt, already taken by the
    // first, so it ends empty and is dropped. In the third B.txt matches nothing, because case
    // counts.
    const std::string answer = "Aqui está:\n```json\n" + std::string(R"({"commits":[
        {"message":"feat: renomeia\n\nCo-Authored-By: x","summary":"  muda nome  ","files":["src/velho.cpp","./a.txt","src/novo.cpp"]},
        {"message":"some","summary":"nada","files":["inexistente","a.txt"]},
        {"message":"docs","summary":"s","files":[" c d.txt ","b.txt","B.txt"]}
    ]})") + "\n```\nFim.";
    // e.txt was named nowhere and closes the list in the unclassified commit. Within a commit the
    // files keep the order of the answer.
    const std::vector<RawCommit> expected = {
        {"feat: renomeia", "muda nome", {"src/novo.cpp", "a.txt"}},
        {"docs", "s", {"c d.txt", "b.txt"}},
        {"", kUnclassified, {"e.txt"}},
    };
    const auto commits = validate_plan(answer, files);
    // Stops here on a wrong count, as the loop below indexes both lists.
    ASSERT_EQ(commits.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(commits[i].message, expected[i].message) << i;
        EXPECT_EQ(commits[i].summary, expected[i].summary) << i;
        EXPECT_EQ(commits[i].files, expected[i].files) << i;
    }
}

TEST(ValidatePlanTest, AnAnswerThatNamesNothingKnownGivesOneUnclassifiedCommit) {
    const std::vector<PlanFile> files = {{"a.txt", std::nullopt, "M"}, {"b.txt", std::nullopt, "A"}};
    // An object without "commits" is accepted like an empty plan, and a commit whose only file is
    // unknown leaves nothing behind. Both give the same result.
    for (const char* answer : {R"({})", R"({"commits":[{"message":"x","summary":"y","files":["z"]}]})"}) {
        const auto commits = validate_plan(answer, files);
        ASSERT_EQ(commits.size(), 1u) << answer;
        EXPECT_EQ(commits[0].message, "");
        EXPECT_EQ(commits[0].summary, kUnclassified);
        // Unclassified files keep the order of the list of changes.
        EXPECT_EQ(commits[0].files, (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

TEST(ValidatePlanTest, ALaterEntryWinsAnAliasThatIsAlsoAPath) {
    // b.txt was renamed to c.txt, and a.txt to b.txt: "b.txt" names the new b.txt.
    const std::vector<PlanFile> files = {{"c.txt", "b.txt", "R"}, {"b.txt", "a.txt", "R"}};
    // "b.txt" is the second entry's own path and "a.txt" its old one, so both names give b.txt
    // once. Nothing named c.txt, so it falls to the unclassified commit.
    const auto commits =
        validate_plan(R"({"commits":[{"message":"m","summary":"s","files":["b.txt","a.txt"]}]})", files);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].files, (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(commits[1].files, (std::vector<std::string>{"c.txt"}));
}

}  // namespace
}  // namespace kestrova::git
