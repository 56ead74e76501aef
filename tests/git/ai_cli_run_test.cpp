// One non-interactive run of Claude Code or Codex CLI: the prompt on its
// input, its answer or a short reason, and nothing left running.
#include "git/ai_cli_run.hpp"

#include <sys/stat.h>

#include "git/git_runner.hpp"
#include "tests/git/ai_cli_fixture.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const GitError& error) {
        return error.what();
    }
    return "(sem erro)";
}

TEST(AiErrorDetailTest, TheReasonOutOfAToolsOutput) {
    const std::string long_line(450, 'x');
    const struct {
        const char* name;
        std::string text;
        std::string detail;
    } rows[] = {
        {"error line with a JSON error", "aviso\nERROR: {\"error\":{\"message\":\"cota esgotada\",\"type\":\"x\"}}  \n",
         "cota esgotada"},
        {"message member", "ERROR {\"message\":\"sem login\"}", "sem login"},
        {"error message wins", "ERROR {\"message\":\"b\",\"error\":{\"message\":\"a\"}}", "a"},
        {"error not an object", "ERROR {\"error\":\"a\",\"message\":\"b\"}", "b"},
        {"text after the JSON", "ERROR: {\"message\":\"m\"} depois", "ERROR: {\"message\":\"m\"} depois"},
        {"invalid JSON", "ERROR: {quebrado", "ERROR: {quebrado"},
        {"no string message", "ERROR: {\"message\":3}", "ERROR: {\"message\":3}"},
        {"error line without JSON", "antes\r\n  ERROR falhou  \r\n", "ERROR falhou"},
        {"ERROR must be upper case and 5 bytes", "Error: x\nERRO\n", "Error: x"},
        {"first non-empty line", "\n  \n  primeira  \nsegunda", "primeira"},
        {"first brace only", "uma {x} {\"message\":\"m\"}", "uma {x} {\"message\":\"m\"}"},
        {"nothing", " \n\t\n", "sem detalhes"},
        {"cut at 400 characters", long_line, std::string(400, 'x')},
    };
    for (const auto& row : rows) EXPECT_EQ(ai_error_detail(row.text), row.detail) << row.name;
    // Characters, not bytes.
    std::string accented;
    for (int i = 0; i < 450; ++i) accented += "é";
    EXPECT_EQ(ai_error_detail(accented).size(), 800u);
}

class AiCliRunTest : public AiGitFixture {
protected:
    // An executable script in `dir`.
    static fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
        fs::create_directories(dir);
        write(dir / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir / name, fs::perms::owner_all);
        return dir / name;
    }
    static platform::ProcessSpec shell(const std::string& command) {
        platform::ProcessSpec launch;
        launch.argv = {"/bin/sh", "-c", command};
        return launch;
    }
};

TEST_F(AiCliRunTest, ThePromptGoesOnStandardInputWhole) {
    const std::string prompt = std::string(300'000, 'p') + "\nfim ç\n";
    const CliOutput output = run_ai_cli(shell("cat; echo erro >&2; exit 3"), prompt, 60s);
    EXPECT_EQ(output.stdout_text, prompt);
    EXPECT_EQ(output.stderr_text, "erro\n");
    EXPECT_FALSE(output.success);
    // A child that reads nothing and exits at once is not a failure of the run.
    EXPECT_TRUE(run_ai_cli(shell("exit 0"), prompt, 60s).success);
}

TEST_F(AiCliRunTest, AProgramThatCannotStart) {
    platform::ProcessSpec launch;
    launch.argv = {dir("nao-existe").string()};
    EXPECT_EQ(failure([&] { run_ai_cli(launch, "p", 60s); }),
              "Não foi possível abrir a CLI da IA: No such file or directory");
}

TEST_F(AiCliRunTest, PastTheDeadlineTheWholeGroupIsKilled) {
    git_test::AiToolHome tools(home_);
    EXPECT_EQ(failure([&] { run_ai_cli(shell("sleep 600 & sleep 600"), "p", 300ms); }),
              "A IA não respondeu em 5 minutos.");
    EXPECT_TRUE(accounts::testing::wait_until([&] { return tools.survivors().empty(); }));
}

// The real tools against their stand-ins: the answer, an API failure, a
// held answer cut off at the deadline; nothing left behind by any of them.
class RealAiCliTest : public AiCliRunTest {
protected:
    RealAiCliTest() : tools_(home_) {}

    std::string answer(const std::string& tool, std::chrono::milliseconds deadline = 120s,
                       std::vector<records::PoolAccount> accounts = {}) {
        const fs::path repo = dir("repo");
        fs::create_directories(repo);
        const std::string prompt = std::string(git_test::kPlanHeading) + " (branch: main).\nresto\n";
        std::string text;
        try {
            text = ai_cli_answer(tool, {" ", repo.string(), prompt, std::move(accounts), deadline});
        } catch (const GitError& error) {
            text = std::string("erro: ") + error.what();
        }
        EXPECT_TRUE(leftovers().empty()) << tool;
        EXPECT_TRUE(accounts::testing::wait_until([&] { return tools_.survivors().empty(); })) << tool;
        return text;
    }

    git_test::AiToolHome tools_;
};

TEST_F(RealAiCliTest, ClaudeCode) {
    const std::string plan = R"({"commits":[]})";
    {
        git_test::ModelApiStandin api(dir("api1"), "anthropic", {{{"text", plan}}});
        tools_.claude_against(api.url());
        EXPECT_EQ(answer("claude"), plan);
        const auto turns = api.turns();
        ASSERT_EQ(turns.size(), 1u);
        const auto& turn = turns.front();
        EXPECT_FALSE(turn.contains("tools") && !turn["tools"].empty()) << turn["tools"].dump();
    }
    {
        const json refused = {{"error", {{"status", 400}, {"message", "modelo recusou"}}}};
        git_test::ModelApiStandin api(dir("api2"), "anthropic", {refused, refused, refused, refused, refused});
        tools_.claude_against(api.url());
        EXPECT_EQ(answer("claude"), "erro: O Claude Code respondeu com erro: API Error: 400 modelo recusou");
    }
    {
        git_test::ModelApiStandin api(dir("api3"), "anthropic", {{{"hold", true}}});
        tools_.claude_against(api.url());
        EXPECT_EQ(answer("claude", 2s), "erro: A IA não respondeu em 5 minutos.");
    }
    // No key and no login: the program's sentence, not the CLI's "please run /login".
    home_.unset("ANTHROPIC_API_KEY");
    EXPECT_EQ(answer("claude"),
              "erro: O Claude Code não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.");
}

TEST_F(RealAiCliTest, CodexCli) {
    const std::string plan = R"({"commits":[]})";
    {
        git_test::ModelApiStandin api(dir("api1"), "responses", {{{"text", plan}}});
        tools_.codex_against(api.url());
        EXPECT_EQ(answer("codex"), plan);
        const auto turns = api.turns();
        ASSERT_EQ(turns.size(), 1u);
        const auto& format = turns.front()["text"]["format"];
        EXPECT_EQ(format["type"], "json_schema");
        EXPECT_EQ(format["schema"]["required"], json::array({"commits"}));
    }
    {
        const json refused = {{"error", {{"status", 400}, {"message", "modelo recusou"}}}};
        git_test::ModelApiStandin api(dir("api2"), "responses", {refused, refused, refused});
        tools_.codex_against(api.url());
        EXPECT_EQ(answer("codex"), "erro: O Codex respondeu com erro: modelo recusou");
    }
    {
        git_test::ModelApiStandin api(dir("api3"), "responses", {{{"text", ""}}});
        tools_.codex_against(api.url());
        const std::string text = answer("codex");
        EXPECT_TRUE(text.starts_with("erro: O Codex respondeu com erro: ")) << text;
    }
    {
        git_test::ModelApiStandin api(dir("api4"), "responses", {{{"hold", true}}});
        tools_.codex_against(api.url());
        EXPECT_EQ(answer("codex", 2s), "erro: A IA não respondeu em 5 minutos.");
    }
    // OpenAI's own provider without a login: the program's sentence before
    // any run, where `codex exec` would retry until the deadline.
    home_.unset("CODEX_HOME");
    EXPECT_EQ(answer("codex", 20s),
              "erro: O Codex não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.");
}

// Without a login of its own each tool runs on the saved account that has
// one, picked as an instance's first account is; with none, the sentence
// that leads to Contas.
TEST_F(RealAiCliTest, WithoutItsOwnLoginAToolRunsOnASavedAccountThatHasOne) {
    const std::string plan = R"({"commits":[]})";
    const auto account = [&](const std::string& name) { return records::PoolAccount{dir(name).string(), name}; };
    {
        const records::PoolAccount without = account("claude-sem-login");
        const records::PoolAccount keyed = account("claude-chave");
        accounts::testing::write_text(fs::path(keyed.dir) / ".claude.json", R"({"primaryApiKey":"sk-ant-test"})");
        git_test::ModelApiStandin api(dir("api1"), "anthropic", {{{"text", plan}}});
        tools_.claude_against(api.url());
        home_.unset("ANTHROPIC_API_KEY");
        EXPECT_EQ(answer("claude", 120s, {without, keyed}), plan);
        EXPECT_EQ(api.turns().size(), 1u);
        EXPECT_EQ(answer("claude", 120s, {without}),
                  "erro: O Claude Code não está conectado a uma conta. Entre em Configurações › Contas e tente de "
                  "novo.");
    }
    {
        const records::PoolAccount without = account("codex-sem-login");
        const records::PoolAccount keyed = account("codex-chave");
        git_test::ModelApiStandin api(dir("api2"), "responses", {{{"text", plan}}});
        tools_.codex_folder_against(keyed.dir, api.url());
        accounts::testing::write_text(fs::path(keyed.dir) / "auth.json", R"({"OPENAI_API_KEY":"sk-test"})");
        EXPECT_EQ(answer("codex", 120s, {without, keyed}), plan);
        EXPECT_EQ(api.turns().size(), 1u);
        EXPECT_EQ(answer("codex", 20s, {without}),
                  "erro: O Codex não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.");
    }
}

}  // namespace
}  // namespace kestrova::git
