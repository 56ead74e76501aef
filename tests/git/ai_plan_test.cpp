// git_ai_plan's work: the snapshot, the prompt, the answer of a provider or a
// real CLI turned into commits; the repository untouched whatever happens.
#include "git/ai_plan.hpp"

#include <algorithm>
#include <thread>

#include "git/ai_snapshot.hpp"
#include "git/git_commands.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/git/ai_cli_fixture.hpp"
#include "tests/support/escape_lines.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The extra pair of braces around "message" makes "choices" a JSON array of one object. One pair
// fewer would give nlohmann a key and value, so an object, and the reply would no longer have the
// chat completions shape.
json chat_reply(const json& content) { return {{"body", {{"choices", {{{"message", {{"content", content}}}}}}}}}; }

// In the raw strings \n stays a JSON escape, so the text remains valid JSON. Against
// changed_repo() the plan is imperfect on purpose: the first message carries an attribution line,
// extra.txt is no changed file, and "novo arquivo.txt" is named by no commit.
const std::string kPlan = R"({"commits":[{"message":"Renomeia o guia\n\nCo-Authored-By: IA","summary":"Muda o nome.",)"
                          R"("files":["docs/guia.md","extra.txt"]},{"message":"Ajusta README","summary":"s",)"
                          R"("files":["README.md"]}]})";

// Tests call plan(), which runs the planner and compares the repository before and after, so each
// of them also checks that nothing was touched. Provider runs go to api_, whose recorded requests
// show what the AI was asked.
class AiPlanTest : public AiGitFixture {
protected:
    AiPlanTest() : api_(dir("api"), "127.0.0.1") {}

    // A clone with two commits of its own, a rename, a change and a new file.
    fs::path changed_repo() {
        const fs::path repo = cloned();
        // The file later moves byte for byte, so git can pair both paths as one rename instead of
        // a deletion and an addition.
        commit(repo, "docs/manual.md", std::string(3000, 'm') + "\n");
        // An empty commit adds no file but puts a subject and a body, from the two -m options, on
        // top of the history the prompt lists.
        git(repo, "commit -q --allow-empty -m 'Segundo commit' -m 'Com corpo.'");
        // A plain move, not git mv: the index still holds the old path and the new one is
        // untracked, so the planner has to find the rename in the working tree.
        fs::rename(repo / "docs" / "manual.md", repo / "docs" / "guia.md");
        write(repo / "README.md", "inicio\nmais uma linha\n");
        write(repo / "novo arquivo.txt", "novo\n");
        return repo;
    }
    // The fields come back in the tests: "Local" opens the provider's error texts and "m1" is the
    // model of the request.
    ApiPlanTool provider() const { return {{"p", "Local", api_.url() + "/v1", "m1"}, "sk-1"}; }

    // The plan or the error text, checking that the repository and the
    // temporary folder are as they were.
    std::string plan(const fs::path& repo, const PlanTool& tool, records::CommitPlan* out = nullptr) {
        const std::string index = index_bytes(repo);
        const std::string status = porcelain(repo);
        // Read through out_or_empty because a repository without commits has no HEAD to resolve,
        // and such a repository is planned here too.
        const std::string head = out_or_empty(repo);
        std::string text;
        try {
            records::CommitPlan plan = plan_commits(repo.string(), tool, git_test::services_with(60s));
            // Reached only when planning succeeded; after a failure the caller's plan keeps what
            // it held.
            if (out) *out = std::move(plan);
        } catch (const std::exception& error) {
            // Catches every standard exception, so the checks below also run after a failure. An
            // empty result therefore stands for success, which is why tests compare it with "".
            text = error.what();
        }
        // EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a string.
        EXPECT_EQ(index_bytes(repo), index);
        EXPECT_EQ(porcelain(repo), status);
        EXPECT_EQ(out_or_empty(repo), head);
        EXPECT_TRUE(leftovers().empty());
        return text;
    }
    // run_git reports failure through ok, so an unborn HEAD becomes "" here and compares equal
    // before and after.
    static std::string out_or_empty(const fs::path& repo) {
        const GitResult head = run_git(repo, {"rev-parse", "HEAD"});
        return head.ok ? head.text : "";
    }
    // The recorded body is itself JSON text and needs a parse of its own. Reads the latest request
    // only, so at least one must have been made.
    std::string prompt_sent() const {
        return json::parse(api_.requests().back()["body"].get<std::string>())["messages"][0]["content"];
    }

    // Built after the fixture's base class, whose dir() gives it its folder.
    accounts::testing::OpenAiStandin api_;
};

TEST_F(AiPlanTest, AProviderPlansThePendingChanges) {
    const fs::path repo = changed_repo();
    api_.answer("POST /v1/chat/completions", chat_reply("Plano:\n" + kPlan));
    records::CommitPlan result;
    ASSERT_EQ(plan(repo, provider(), &result), "");
    // A git tree id depends only on content, so a second snapshot of the unchanged working tree
    // must give the plan's fingerprint again.
    EXPECT_EQ(result.fingerprint, snapshot_working_tree(repo));
    ASSERT_EQ(result.files.size(), 3u);
    // Two commits come from the answer. The third collects "novo arquivo.txt", which the answer
    // left out, so no change is lost.
    ASSERT_EQ(result.commits.size(), 3u);
    EXPECT_EQ(result.commits[0].message, "Renomeia o guia");
    // extra.txt was in the answer but is not among the changes, so it is gone.
    EXPECT_EQ(result.commits[0].files, (std::vector<std::string>{"docs/guia.md"}));
    EXPECT_EQ(result.commits[1].files, (std::vector<std::string>{"README.md"}));
    EXPECT_EQ(result.commits[2].files, (std::vector<std::string>{"novo arquivo.txt"}));

    const json request = json::parse(api_.requests().back()["body"].get<std::string>());
    EXPECT_EQ(request["response_format"], json({{"type", "json_object"}}));
    EXPECT_EQ(request["model"], "m1");
    const std::string prompt = prompt_sent();
    const std::string opening =
        "Você vai planejar os commits das alterações pendentes de um repositório Git (branch: main). Você não tem "
        "ferramentas:";
    EXPECT_TRUE(prompt.starts_with(opening)) << prompt.substr(0, 200);
    // Checks order and layout in one piece: the empty commit is the newest and shows its body,
    // then come the commits that added docs/manual.md and README.md. The rename takes one line,
    // with its old path in parentheses.
    EXPECT_NE(prompt.find("COMMITS RECENTES (do mais novo para o mais antigo)\n---\nSegundo commit\n\nCom corpo.\n---\n"
                          "docs/manual.md\n---\nREADME.md\n\nARQUIVOS ALTERADOS\n- M README.md\n- R docs/guia.md "
                          "(renomeado de docs/manual.md)\n- A novo arquivo.txt\n\nDIFF\n"),
              std::string::npos)
        << prompt;
    EXPECT_NE(prompt.find("+mais uma linha"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("\n"));
}

TEST_F(AiPlanTest, TheProvidersFailuresAndJsonModeRetry) {
    const fs::path repo = changed_repo();
    const json bad_format = {{"status", 400}, {"body", {{"error", {{"message", "Unknown response_format"}}}}}};
    // An array is served one answer per request: first the 400 that names response_format, then a
    // good plan for the second try.
    api_.answer("POST /v1/chat/completions", json::array({bad_format, chat_reply(kPlan)}));
    ASSERT_EQ(plan(repo, provider()), "");
    const auto requests = api_.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The retry must leave the field out, or a provider that does not know it would refuse again.
    EXPECT_FALSE(json::parse(requests[1]["body"].get<std::string>()).contains("response_format"));

    // The rows cover a refused key, prose without JSON, and JSON whose commits is an object
    // instead of an array.
    const struct {
        json answer;
        std::string error;
    } rows[] = {
        {{{"status", 401}, {"raw", "x"}}, "Local: key recusada (401). x"},
        {chat_reply("Não consigo."), "A IA não devolveu um plano de commits em JSON."},
        {chat_reply(R"({"commits":{}})"), "A IA devolveu um plano inválido: "},
    };
    for (const auto& row : rows) {
        api_.answer("POST /v1/chat/completions", row.answer);
        // Compared by prefix, since the invalid plan's text goes on with details after the colon.
        EXPECT_TRUE(plan(repo, provider()).starts_with(row.error)) << row.error;
    }
}

TEST_F(AiPlanTest, ABranchlessOrEmptyHistoryIsToldSo) {
    // Serves both runs below. An answer with no commits is still a valid plan: the files it did
    // not name are gathered into one commit.
    api_.answer("POST /v1/chat/completions", chat_reply(R"({"commits":[]})"));
    const fs::path fresh = dir("fresh");
    git_test::init(fresh);
    write(fresh / "a.txt");
    records::CommitPlan result;
    ASSERT_EQ(plan(fresh, provider(), &result), "");
    // Without commits the comparison starts from the empty tree, so the file counts as added.
    EXPECT_EQ(result.files.front().status, "A");
    EXPECT_NE(prompt_sent().find("(o repositório ainda não tem commits; escreva em português do Brasil, assunto curto "
                                 "no imperativo)\nARQUIVOS ALTERADOS\n- A a.txt\n"),
              std::string::npos);

    const fs::path repo = changed_repo();
    // A detached HEAD has no branch name, so the prompt must say so in its place.
    git(repo, "checkout -q --detach");
    ASSERT_EQ(plan(repo, provider()), "");
    EXPECT_TRUE(
        prompt_sent().starts_with("Você vai planejar os commits das alterações pendentes de um repositório Git "
                                  "(branch: HEAD destacado). "));
}

TEST_F(AiPlanTest, RefusalsBeforeAnyAiIsAsked) {
    const fs::path repo = changed_repo();
    const fs::path clean = cloned("limpo");
    // docs lies inside the repository but is not its root. It has no .git/index, so plan()
    // compares two empty strings there.
    EXPECT_EQ(plan(repo / "docs", provider()), "A pasta informada não é a raiz de um repositório Git.");
    EXPECT_EQ(plan(clean, provider()), "Não há alterações para commitar.");
    // The tool's name must match exactly: a capital letter or a leading space is enough to be
    // refused.
    for (const char* tool : {"Claude", " codex", "cursor", ""})
        EXPECT_EQ(plan(repo, CliPlanTool{tool, ""}), "Escolha Claude Code ou Codex para analisar as alterações.")
            << tool;
    // Proves that the refusals given a provider came before any request went out.
    EXPECT_TRUE(api_.requests().empty());
}

// git_ai_plan's optional "accounts", as the dispatcher gives it when absent.
const std::optional<std::vector<records::PoolAccount>> kNoAccounts;

// The folder passed is no repository either, so getting the provider's error shows that the
// provider is looked up first.
TEST_F(AiPlanTest, AnApiToolNamesASavedProviderBeforeAnythingElse) {
    const auto rows = git_commands(git_test::services_with(60s));
    const auto row = std::ranges::find(rows, std::string_view("git_ai_plan"), &app::CommandSpec::name);
    ASSERT_NE(row, rows.end());
    app::testing::RecordingFrontend frontend;
    const app::AppHandle handle(frontend);
    for (const char* tool : {"api:", "api:nenhum"}) {
        app::ArgValues args = {std::string(dir("nada").string()), std::string(tool), std::string(), kNoAccounts};
        try {
            row->handler({row->name, args, handle});
            // Without this a handler that returned normally would let the test pass.
            ADD_FAILURE() << tool;
        } catch (const UserError& error) {
            EXPECT_STREQ(error.what(), "Provedor de IA não encontrado. Cadastre-o de novo.") << tool;
        }
    }
}

TEST_F(AiPlanTest, ClaudeCodePlansThroughItsCli) {
    git_test::AiToolHome tools(home_);
    const fs::path repo = changed_repo();
    git_test::ModelApiStandin claude(dir("claude-api"), "anthropic", {{{"text", kPlan}}});
    tools.claude_against(claude.url());
    records::CommitPlan result;
    ASSERT_EQ(plan(repo, CliPlanTool{"claude", ""}, &result), "");
    EXPECT_EQ(result.commits.size(), 3u);
    // One turn means the CLI asked the model once for the whole plan.
    ASSERT_EQ(claude.turns().size(), 1u);
    // dump() escapes quotes and line feeds, so the texts looked for below are pieces of single
    // lines.
    const std::string sent = claude.turns().front().dump();
    EXPECT_NE(sent.find("- R docs/guia.md (renomeado de docs/manual.md)"), std::string::npos);
    EXPECT_NE(sent.find("+mais uma linha"), std::string::npos);
    EXPECT_TRUE(tools.survivors().empty());
}

// The dialog's cancel ends the tool at once with everything it started,
// wherever that went, and the plan answers that it was cancelled.
TEST_F(AiPlanTest, TheDialogsCancelEndsTheToolsRunAtOnce) {
    git_test::AiToolHome tools(home_);
    const fs::path repo = changed_repo();
    // Gives each test process its own number: pid 12345 leaves 2345, times 10 is 23450, so
    // 5,023,450. Runs side by side stay ten apart unless their pids share the last four digits.
    const auto line = testing::escape_lines(5'000'000 + (::getpid() % 10'000) * 10).front();
    const fs::path codex = home_.root() / "bin" / "codex";
    fs::remove(codex);
    // Logged in, as the run asks first; the analysis itself never ends.
    write(codex, "#!/bin/sh\n[ \"$1\" = login ] && { echo 'Logged in using ChatGPT'; exit 0; }\n" + line.line +
                     "\nexec sleep 1000\n");
    fs::permissions(codex, fs::perms::owner_all);
    // Ten minutes is far beyond the wait for the cancel, yet shorter than the script's 1000
    // seconds of sleep, so a lost cancel would end in another text than the one expected below.
    const auto rows = git_commands(git_test::services_with(10min));
    // Both commands come from the same rows, so the cancel can reach the run the other thread
    // started. Only UserError becomes text; any other exception in the planning thread would end
    // the whole process.
    const auto run = [&](std::string_view name, app::ArgValues args) {
        const auto row = std::ranges::find(rows, name, &app::CommandSpec::name);
        app::testing::RecordingFrontend frontend;
        try {
            row->handler({row->name, args, app::AppHandle(frontend)});
        } catch (const UserError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    // Written by the planning thread and read only after join(), so it needs no lock.
    std::string failure;
    std::thread planning([&] {
        failure = run("git_ai_plan", {repo.string(), std::string("codex"), std::string(), kNoAccounts});
    });
    // Waits until the tool's child really runs, so that the cancel has something to end. EXPECT
    // and not ASSERT: returning here with the thread still joinable would terminate the process.
    EXPECT_TRUE(testing::escape_survivor_running_becomes(line, true));
    EXPECT_EQ(run("git_ai_plan_cancel", {repo.string()}), "");
    planning.join();
    EXPECT_EQ(failure, "Análise cancelada.");
    EXPECT_TRUE(testing::escape_survivors(line).empty());
    EXPECT_TRUE(tools.survivors().empty());
}

}  // namespace
}  // namespace kestrova::git
