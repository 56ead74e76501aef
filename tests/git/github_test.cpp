// Pull requests through the real gh against a loopback stand-in of GitHub's
// API (tests/fixtures/github-standin.mjs): origin's URL names the test host,
// its push URL a bare repository, so pushes are real.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "git/gh_runner.hpp"
#include "git/pull_request_view.hpp"
#include "git/pull_requests.hpp"
#include "git/repo_facts.hpp"
#include "tests/git/git_fixture.hpp"
#include "tests/support/node_standin.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class GitHubTest : public GitFixture {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the six X in place, so it needs a writable string and not a temporary's
        // c_str().
        std::string pattern = (fs::temp_directory_path() / "kestrova-github-XXXXXX").string();
        folder_ = new fs::path(::mkdtemp(pattern.data()));
        std::ofstream(*folder_ / "state.json") << R"({"pulls":[]})";
        standin_ = new kestrova::testing::NodeStandin("github-standin.mjs", {folder_->string()},
                                                      {{"KESTROVA_GH_STATE", (*folder_ / "state.json").string()},
                                                       {"KESTROVA_GH_LOG", (*folder_ / "log.jsonl").string()}});
        // With exceptions off, a line that is not JSON gives a discarded value. SetUp then sees
        // that it is not an object and reports it in each test, instead of an exception ending the
        // suite's setup.
        ready_ = new json(json::parse(standin_->first_line(), nullptr, false));
    }
    static void TearDownTestSuite() {
        delete standin_;
        delete ready_;
        fs::remove_all(*folder_);
        delete folder_;
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, and the lines below need the
        // object's proxy and ca keys.
        ASSERT_TRUE(ready_->is_object()) << "the stand-in did not start";
        home_.set("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string((*ready_)["proxy"].get<int>()));
        home_.set("SSL_CERT_FILE", (*ready_)["ca"].get<std::string>());
        home_.set("GH_HOST", "github.test");
        home_.set("GH_ENTERPRISE_TOKEN", "token-de-teste");
        // gh 2.23's `auth token` answers for github.com only.
        home_.set("GH_TOKEN", "token-de-teste");
        // A configuration folder of the test's own keeps a login stored on the machine from
        // answering for the missing tokens.
        home_.set("GH_CONFIG_DIR", dir("gh").string());
        state({{"defaultBranch", "main"}, {"pulls", json::array()}});
        // Emptied so that calls() counts only what this test sends.
        std::ofstream(*folder_ / "log.jsonl", std::ios::trunc);
        repo_ = cloned();
        // Done after the clone, which needs the local path. gh recognises the repository by this
        // URL, while git prefers pushurl for pushes, so they land in the bare origin.
        git(repo_, "remote set-url origin https://github.test/o/r.git");
        git(repo_, "config remote.origin.pushurl '" + dir("app-origin.git").string() + "'");
    }

    static void state(const json& value) { std::ofstream(*folder_ / "state.json", std::ios::trunc) << value.dump(); }
    static json pull(int number, const std::string& head, const std::string& state, json checks = json::array()) {
        return {{"number", number},    {"url", "https://github.test/o/r/pull/" + std::to_string(number)},
                {"title", "Antigo"},   {"state", state},
                {"headRefName", head}, {"checks", std::move(checks)}};
    }
    // Reads the log again on each call and keeps its order. An entry without an operation compares
    // as null and is passed over.
    static std::vector<json> calls(const std::string& operation) {
        std::vector<json> found;
        for (auto& call : kestrova::testing::json_lines(*folder_ / "log.jsonl"))
            if (call["operation"] == operation) found.push_back(std::move(call));
        return found;
    }
    // Only GitError is caught, so another exception still fails the test. An action that succeeds
    // gives "(sem erro)", which then shows up as a mismatch against the expected sentence.
    std::string failure(auto action) {
        try {
            action();
        } catch (const GitError& error) {
            return error.what();
        }
        return "(sem erro)";
    }
    // PATH becomes one folder holding nothing but a link to git, so git keeps working while gh is
    // not found, even where both are installed in /usr/bin.
    void without_gh() {
        fs::create_directories(dir("sem-gh"));
        fs::create_symlink("/usr/bin/git", dir("sem-gh") / "git");
        home_.set("PATH", dir("sem-gh").string());
    }
    static records::PrRequest request(const std::string& title, const std::string& branch = "",
                                      const std::string& base = "") {
        records::PrRequest r;
        r.title = title;
        // The quotes and the line break are there to be compared again after the trip through gh
        // into the API's variables.
        r.body = "Corpo com \"aspas\"\ne linhas.";
        r.branch = branch;
        r.base = base;
        return r;
    }

    // googletest builds a new fixture object for each test, so what the suite shares has to be
    // static. SetUpTestSuite creates these three and TearDownTestSuite deletes them.
    inline static fs::path* folder_ = nullptr;
    inline static kestrova::testing::NodeStandin* standin_ = nullptr;
    inline static json* ready_ = nullptr;
    fs::path repo_;
};

TEST_F(GitHubTest, TheDefaultBranchComesFromGitThenFromGh) {
    // The clone has recorded origin/HEAD, so git alone can answer.
    EXPECT_EQ(default_branch(repo_), "main");
    // Both refs have to go before git has no answer left and gh is asked, which then says trunk.
    git(repo_, "remote set-head origin -d");
    git(repo_, "update-ref -d refs/remotes/origin/main");
    state({{"defaultBranch", "trunk"}, {"pulls", json::array()}});
    EXPECT_EQ(default_branch(repo_), "trunk");
    // GH_TOKEN is still set but does not count for github.test, so gh cannot answer, and the
    // result is main although the state still says trunk.
    home_.unset("GH_ENTERPRISE_TOKEN");
    EXPECT_EQ(default_branch(repo_), "main");
}

TEST_F(GitHubTest, ContextOnTheBaseAndOnABranchWithoutPullRequest) {
    records::PrContext context = pull_request_context(repo_, "");
    EXPECT_EQ(context.root, repo_.string());
    EXPECT_EQ(context.branch, "main");
    EXPECT_EQ(context.base, "main");
    EXPECT_EQ(context.problem, std::nullopt);

    git(repo_, "checkout -q -b tema");
    commit(repo_, "a.txt");
    commit(repo_, "b.txt");
    write(repo_ / "c.txt");
    // No branch named so-local exists here, and the context falls back to main as its base.
    context = pull_request_context(repo_, "so-local");
    EXPECT_EQ(context.base, "main");
    // The two commits are ahead of main and neither was pushed, so both counts are 2; c.txt was
    // written but not committed, which is the one change.
    EXPECT_EQ(context.ahead, 2u);
    EXPECT_EQ(context.unpushed, 2u);
    EXPECT_EQ(context.changes, 1u);
    EXPECT_EQ(context.pr, std::nullopt);
    EXPECT_EQ(context.problem, std::nullopt);
    EXPECT_EQ(context.suggested, "");
}

TEST_F(GitHubTest, ChecksAreCountedFromTheRollup) {
    // Only a passes. d fails through its conclusion, written in lower case, and f through its
    // state. b, c and e are pending, e because it is completed with an empty conclusion: 1 + 2 + 3
    // = 6.
    const json checks = json::parse(R"([
        {"__typename":"CheckRun","name":"a","status":"COMPLETED","conclusion":"SUCCESS"},
        {"__typename":"StatusContext","context":"b","state":"PENDING"},
        {"__typename":"CheckRun","name":"c","status":"IN_PROGRESS","conclusion":""},
        {"__typename":"CheckRun","name":"d","status":"COMPLETED","conclusion":"timed_out"},
        {"__typename":"CheckRun","name":"e","status":"COMPLETED","conclusion":""},
        {"__typename":"StatusContext","context":"f","state":"ERROR"}])");
    state({{"pulls", {pull(3, "tema", "OPEN", checks)}}});
    // The branch name has to equal the head of pull request 3 for the context to pick it up.
    git(repo_, "checkout -q -b tema");
    const records::PrContext context = pull_request_context(repo_, "");
    ASSERT_TRUE(context.pr);
    EXPECT_EQ(context.pr->number, 3u);
    EXPECT_EQ(context.pr->title, "Antigo");
    EXPECT_EQ(context.pr->state, "OPEN");
    EXPECT_EQ(context.pr->checks.passed, 1u);
    EXPECT_EQ(context.pr->checks.failed, 2u);
    EXPECT_EQ(context.pr->checks.pending, 3u);
}

TEST_F(GitHubTest, APullRequestIsOpenedFromANewBranchWithPendingWork) {
    write(repo_ / "novo.txt");
    // The spaces around the title are expected to be gone from both the pull request and the
    // commit made from the pending file.
    records::PrRequest ask = request("  Nova tela  ", "tela");
    ask.draft = true;
    const records::PullRequest pr = pull_request_open(repo_, ask);
    EXPECT_EQ(pr.number, 7u);
    EXPECT_EQ(pr.url, "https://github.test/o/r/pull/7");
    EXPECT_EQ(pr.title, "Nova tela");
    EXPECT_TRUE(pr.draft);
    // Read from the bare origin, so it shows that the branch was created, the pending file
    // committed under the title, and the commit pushed.
    EXPECT_EQ(git_output(dir("app-origin.git"), {"log", "-1", "--format=%s", "tela"}), "Nova tela\n");
    const auto created = calls("PullRequestCreate");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["variables"]["input"]["body"], "Corpo com \"aspas\"\ne linhas.");
    EXPECT_EQ(created[0]["variables"]["input"]["baseRefName"], "main");
    EXPECT_EQ(created[0]["variables"]["input"]["headRefName"], "tela");

    // The branch's open pull request is updated by the push, not opened again.
    commit(repo_, "mais.txt");
    EXPECT_EQ(pull_request_open(repo_, request("Outro título")).number, 7u);
    EXPECT_EQ(calls("PullRequestCreate").size(), 1u);
    // The subject is still mais.txt: nothing was pending this time, so the new title made no
    // commit.
    EXPECT_EQ(git_output(dir("app-origin.git"), {"log", "-1", "--format=%s", "tela"}), "mais.txt\n");
}

TEST_F(GitHubTest, AClosedPullRequestIsReplaced) {
    state({{"pulls", {pull(3, "tema", "CLOSED")}}});
    git(repo_, "checkout -q -b tema");
    // Without a commit beyond main the request would be refused, as the test on refusals shows for
    // the branch vazio.
    commit(repo_, "a.txt");
    const records::PullRequest pr = pull_request_open(repo_, request("De novo"));
    // A number other than the closed one's 3 shows that a new pull request was opened.
    EXPECT_EQ(pr.number, 7u);
    EXPECT_EQ(pr.state, "OPEN");
}

TEST_F(GitHubTest, RefusalsBeforeAnythingChanges) {
    struct Row {
        const char* name;
        records::PrRequest ask;
        std::string text;
    } rows[] = {
        {"blank title", request(" \n "), "Escreva um título de até 256 caracteres."},
        {"257 characters", request(std::string(257, 'a')), "Escreva um título de até 256 caracteres."},
        {"base nowhere", request("t", "tela", "nada"), "O branch de destino nada não existe."},
        {"on the base", request("t"), "O PR precisa de um branch diferente de main. Informe um branch novo."},
        {"bad name", request("t", "a..b"), "\"a..b\" não é um nome de branch válido."},
        {"option name", request("t", "-x"), "\"-x\" não é um nome de branch válido."},
    };
    // The rows share one repository that stays on main, so a refusal that switched or created a
    // branch would disturb the rows after it.
    for (auto& row : rows) EXPECT_EQ(failure([&] { pull_request_open(repo_, row.ask); }), row.text) << row.name;
    records::PrRequest long_body = request("t");
    // One byte over the limit. The request also lacks a new branch while on main, so getting this
    // sentence shows that the body is checked before the branch.
    long_body.body = std::string(60'001, 'b');
    EXPECT_EQ(failure([&] { pull_request_open(repo_, long_body); }), "A descrição passa do limite de 60 KB.");
    EXPECT_EQ(git_output(repo_, {"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");

    // 256 characters of two bytes each, and a body of exactly 60,000 bytes, get past the limits.
    records::PrRequest at_limits = request(std::string(256 * 2, 'x'));
    at_limits.title.clear();
    // In UTF-8 this makes 512 bytes, so a limit that counted bytes would refuse the title.
    for (int i = 0; i < 256; ++i) at_limits.title += "é";
    at_limits.body = std::string(60'000, 'b');
    // The refusal is now about the branch, a later check, which is how the test knows that title
    // and body were accepted.
    EXPECT_EQ(failure([&] { pull_request_open(repo_, at_limits); }),
              "O PR precisa de um branch diferente de main. Informe um branch novo.");

    git(repo_, "branch existe");
    // The sentence contains git's own message, so only the part that matters is looked for.
    EXPECT_NE(failure([&] { pull_request_open(repo_, request("t", "existe")); }).find("already exists"),
              std::string::npos);
    git(repo_, "checkout -q -b vazio");
    EXPECT_EQ(failure([&] { pull_request_open(repo_, request("t")); }),
              "vazio não tem commits além de main para abrir um PR.");
    EXPECT_TRUE(calls("PullRequestCreate").empty());
}

TEST_F(GitHubTest, GhMissingOrWithoutTokenOrAnotherHost) {
    git(repo_, "checkout -q -b tema");
    commit(repo_, "a.txt");

    home_.unset("GH_TOKEN");
    home_.unset("GH_ENTERPRISE_TOKEN");
    EXPECT_EQ(pull_request_context(repo_, "").problem, kGhNotLoggedIn);
    // A missing login is reported on the base branch too, where no pull request would be looked
    // up.
    git(repo_, "checkout -q main");
    EXPECT_EQ(pull_request_context(repo_, "").problem, kGhNotLoggedIn);
    git(repo_, "checkout -q tema");
    // Only the token for github.test comes back; GH_TOKEN stays unset for the rest of the test.
    home_.set("GH_ENTERPRISE_TOKEN", "token-de-teste");

    git(repo_, "remote set-url origin 'file://" + dir("app-origin.git").string() + "'");
    EXPECT_EQ(pull_request_context(repo_, "").problem, "O remoto deste repositório não é do GitHub.");
    git(repo_, "remote set-url origin https://github.test/o/r.git");

    without_gh();
    EXPECT_EQ(pull_request_context(repo_, "").problem, kGhMissing);
    // The same sentence reaches the caller in two ways: the context carries it as a value, while
    // opening throws it.
    EXPECT_EQ(failure([&] { pull_request_open(repo_, request("t")); }), kGhMissing);
    // gh is still missing here, so getting kNoOrigin shows that the origin is checked before gh.
    git(repo_, "remote remove origin");
    EXPECT_EQ(pull_request_context(repo_, "").problem, kNoOrigin);
    EXPECT_EQ(failure([&] { pull_request_open(repo_, request("t")); }), kNoOrigin);
    EXPECT_EQ(failure([&] { pull_request_open(home_.home(), request("t")); }), "A pasta não está num repositório Git.");
}

TEST(PullRequestParseTest, UnusableAnswersAreNoPullRequest) {
    // In turn: empty, not JSON, not an object, no number, a negative number, no url. A usable
    // answer needs both a number that is not negative and a url.
    for (const char* text : {"", "nada", "[]", R"({"url":"u"})", R"({"number":-1,"url":"u"})", R"({"number":1})"})
        EXPECT_EQ(pull_request_parse(text), std::nullopt) << text;
    // A field of the wrong type does not spoil the answer: isDraft is a string here and reads as
    // false, and the missing title becomes empty.
    const auto pr = pull_request_parse(R"({"number":5,"url":"u","state":"","isDraft":"sim"})");
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->state, "");
    EXPECT_EQ(pr->title, "");
    EXPECT_FALSE(pr->draft);
    // A missing state means OPEN, whereas the empty one above is kept as it came.
    EXPECT_EQ(pull_request_parse(R"({"number":5,"url":"u"})")->state, "OPEN");
}

}  // namespace
}  // namespace kestrova::git
