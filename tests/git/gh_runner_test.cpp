// The GitHub CLI runner's sentences, with a stand-in gh on PATH.
#include "git/gh_runner.hpp"

#include "git/open_in_browser.hpp"
#include "tests/git/git_fixture.hpp"
#include "tests/support/silent_listener.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;

// Runs the gh runner against a shell script named gh, which the fixture writes into a private bin
// folder at the head of PATH. The script echoes the environment and arguments it was given, so a
// test reads both back from run.text, and STANDIN_CODE and STANDIN_ERR set its exit code and
// stderr. Some tests change PATH again, to a folder without gh or to the system folders for the
// real one. The last test plants an xdg-open in the same bin folder to see which links reach it.
class GhRunnerTest : public GitFixture {
protected:
    GhRunnerTest() {
        const fs::path gh = dir("bin") / "gh";
        // Prints its environment's answer, and what it was given, as a real gh would print JSON.
        write(gh,
              "#!/bin/sh\n"
              "printf '%s|%s|%s|%s|%s\\n' \"$GH_PROMPT_DISABLED\" \"$GH_NO_UPDATE_NOTIFIER\" \"$NO_COLOR\" "
              "\"$GIT_TERMINAL_PROMPT\" \"$*\"\n"
              "[ -n \"$STANDIN_ERR\" ] && printf '%b' \"$STANDIN_ERR\" >&2\n"
              "exit \"${STANDIN_CODE:-0}\"\n");
        fs::permissions(gh, fs::perms::owner_all);
        // The private bin comes first so the script shadows an installed gh; the system folders
        // stay because the xdg-open script below needs mv.
        home_.set("PATH", dir("bin").string() + ":/usr/bin:/bin");
    }
};

TEST_F(GhRunnerTest, SuccessKeepsStdoutAndTheArgumentsArriveWhole) {
    const GitResult run = run_gh(home_.root(), {"pr", "create", "--body=linha 1\n\"linha\" 2"});
    EXPECT_TRUE(run.ok);
    // The first four fields are the variables the runner sets for gh. The rest is "$*", the
    // arguments joined by single spaces, so the newline and quotes inside --body show that nothing
    // split or unquoted them.
    EXPECT_EQ(run.text, "1|1|1|0|pr create --body=linha 1\n\"linha\" 2\n");
    EXPECT_EQ(run_gh(home_.root(), {"auth", "token"}, {.discard_output = true}).text, "");
}

TEST_F(GhRunnerTest, FailuresBecomeTheirSentences) {
    struct Row {
        // The script prints this with %b, which turns the two characters \n into a real newline on
        // stderr.
        const char* err;
        std::string text;
    } rows[] = {
        {"To get started with GitHub CLI, please run:  GH AUTH LOGIN\\nnone of the git remotes",
         std::string(kGhNotLoggedIn)},
        {"You are not logged into any GitHub hosts.", std::string(kGhNotLoggedIn)},
        {"HTTP 401: Bad credentials; Authentication required", std::string(kGhNotLoggedIn)},
        {"none of the git remotes configured for this repository point to a known GitHub host",
         "O remoto deste repositório não é do GitHub."},
        {"no git remotes found", "O remoto deste repositório não é do GitHub."},
        {"  no pull requests found for branch \"tema\"\\n",
         "O gh respondeu com erro. Mensagem do gh: no pull requests found for branch \"tema\""},
        {"error connecting to api.github.com: dial tcp: lookup api.github.com: EAI_AGAIN",
         "O gh não conseguiu se conectar ao GitHub: confira a internet ou o proxy. Mensagem do gh: error connecting to "
         "api.github.com: dial tcp: lookup api.github.com: EAI_AGAIN"},
        {" \\n ", "O gh falhou sem mensagem."},
    };
    home_.set("STANDIN_CODE", "1");
    for (const auto& row : rows) {
        // The first row holds both the login hint, in capitals, and the remotes message: the login
        // sentence has to win, and its match has to ignore case.
        home_.set("STANDIN_ERR", row.err);
        const GitResult run = run_gh(home_.root(), {"pr", "view"});
        EXPECT_FALSE(run.ok) << row.err;
        EXPECT_EQ(run.text, row.text) << row.err;
    }
}

TEST_F(GhRunnerTest, AMissingGhIsNamed) {
    // This folder is never created, so the PATH lookup has nowhere to find gh.
    home_.set("PATH", dir("vazio").string());
    EXPECT_EQ(run_gh(home_.root(), {"--version"}).text, kGhMissing);
}

// The real gh waits on a silent GitHub host for ever: the run's limit ends it.
TEST_F(GhRunnerTest, ASilentHostEndsAtTheLimit) {
    test_support::SilentListener silent;
    // Drops the private bin, so the installed gh runs instead of the script.
    home_.set("PATH", "/usr/bin:/bin");
    home_.set("GH_HOST", silent.address());
    home_.set("GH_ENTERPRISE_TOKEN", "token-de-teste");
    const GitResult run = run_gh(home_.root(), {"api", "user"}, {.limit = std::chrono::seconds(2)});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.text, "gh api passou de 2 s sem terminar e foi interrompido.");
}

TEST_F(GhRunnerTest, LinksGoToXdgOpenOnlyWhenValid) {
    const fs::path said = dir("aberto.txt");
    // The text goes to a .tmp file that is then renamed, so the polling below cannot see a
    // half-written file.
    write(dir("bin") / "xdg-open", "#!/bin/sh\nprintf '%s' \"$*\" > '" + said.string() + ".tmp' && mv '" +
                                       said.string() + ".tmp' '" + said.string() + "'\n");
    fs::permissions(dir("bin") / "xdg-open", fs::perms::owner_all);
    const std::string bad = "Link inválido.";
    for (const std::string& link :
         {std::string("http://github.com/x"), std::string("HTTPS://github.com/x"), std::string("https://a b"),
          std::string("https://a\nb"), std::string("https://a\"b"), std::string("https://a\u00a0b"),
          std::string("https:/"), "https://" + std::string(2040, 'a')}) {
        try {
            open_in_browser(link);
            ADD_FAILURE() << link;
        } catch (const GitError& error) {
            EXPECT_EQ(error.what(), bad) << link;
        }
    }
    // The prefix has 8 characters: 8 + 2039 = 2047 is accepted, while the 8 + 2040 = 2048 in the
    // list above is refused.
    EXPECT_TRUE(browser_link_valid("https://" + std::string(2039, 'a')));
    const std::string link = "https://github.com/o/r/pull/7?x=1#y";
    open_in_browser(link);
    ASSERT_TRUE(git_test::file_appears(said));
    std::ifstream in(said);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), link);
}

}  // namespace
}  // namespace kestrova::git
