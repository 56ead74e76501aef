#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "accounts/account_status.hpp"
#include "accounts/account_tool.hpp"
#include "accounts/account_usage.hpp"
#include "app/tool_programs.hpp"
#include "tests/accounts/account_fixture.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

int exit_status(int code) { return code << 8; }  // as waitpid reports an exit

TEST(AccountCommandCheck, ToolFirstThenAnAbsoluteFolder) {
    struct Case {
        const char* tool;
        std::string dir;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"Claude", "/contas/a", kToolUnsupported},
        {" claude", "", kToolUnsupported},
        {"cursor", "/contas/a", kToolUnsupported},
        // The empty folder is the tool's own ("Conta padrão da CLI"); blanks are no folder.
        {"claude", "", std::nullopt},
        {"claude", "   ", kFolderInvalid},
        {"codex", "contas/a", kFolderInvalid},
        {"codex", "./contas", kFolderInvalid},
        {"codex", " /contas/a", kFolderInvalid},
        {"codex", "~/contas", kFolderInvalid},
        {"codex", std::string("/contas\0a", 9), kFolderInvalid},
        {"claude", "/contas/a", std::nullopt},
        {"codex", "/contas/a ", std::nullopt},
        {"codex", "/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " '" + c.dir + "'");
        try {
            account_command_check(c.tool, c.dir);
            EXPECT_EQ(c.error, std::nullopt);
        } catch (const AccountCommandError& e) {
            EXPECT_EQ(std::optional<std::string_view>(e.what()), c.error);
        }
    }
}

TEST(AccountCliCommand, ProgramFoldersAndEnvironment) {
    testing::AccountHome home;
    home.install_standins();
    const auto dir = home.folder("trabalho ");
    const auto launch = account_cli_command("codex", dir, {"login", "status"});
    // The stand-in is a Node script: it runs under node, as the program's own copy would.
    EXPECT_EQ(launch.argv, (std::vector<std::string>{app::node_program()->string(), (home.bin() / "codex").string(),
                                                     "login", "status"}));
    EXPECT_EQ(launch.env_set, (std::map<std::string, std::string>{{"CODEX_HOME", dir}, {"NO_COLOR", "1"}}));
    EXPECT_EQ(launch.env_remove, (std::vector<std::string>{"OPENAI_API_KEY", "CODEX_API_KEY"}));
    EXPECT_EQ(launch.stdin_mode, platform::Stdio::null);
    EXPECT_FALSE(launch.cwd);
    // The folder is made as given, trailing blank included.
    EXPECT_TRUE(fs::is_directory(dir));

    const auto inherited = account_cli_command("claude", "", {"auth", "status"});
    EXPECT_EQ(inherited.env_set, (std::map<std::string, std::string>{{"NO_COLOR", "1"}}));
    EXPECT_TRUE(inherited.env_remove.empty());

    testing::write_text(home.root() / "arquivo", "x");
    try {
        account_cli_command("claude", (home.root() / "arquivo" / "conta").string(), {});
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "Não foi possível criar a pasta da conta: Not a directory");
    }
}

TEST(AccountStatusOutput, ClaudeJsonAndCodexStatusLines) {
    struct ClaudeCase {
        const char* out;
        json status;
    };
    const ClaudeCase claude[] = {
        {R"({"loggedIn":true,"email":"a@b.c","subscriptionType":"max"})",
         {{"detail", "a@b.c · max"}, {"loggedIn", true}}},
        {R"({"loggedIn":true,"email":"a@b.c"})", {{"detail", "a@b.c"}, {"loggedIn", true}}},
        {R"({"loggedIn":true,"email":"","subscriptionType":"pro"})", {{"detail", " · pro"}, {"loggedIn", true}}},
        {R"({"loggedIn":"yes"})", {{"detail", ""}, {"loggedIn", false}}},
        // An API key (here from the environment) is said, not taken for a login of the account.
        {R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty","apiKeySource":"ANTHROPIC_API_KEY"})",
         {{"detail", "Conectada por chave de API"}, {"loggedIn", true}}},
        {R"({"loggedIn":true,"authMethod":"api_key_helper","apiKeySource":"apiKeyHelper"})",
         {{"detail", "Conectada por chave de API"}, {"loggedIn", true}}},
        {R"({"loggedIn":true,"authMethod":"api_key","email":"a@b.c"})", {{"detail", "a@b.c"}, {"loggedIn", true}}},
        {R"({"loggedIn":false,"authMethod":"api_key"})", {{"detail", ""}, {"loggedIn", false}}},
        {R"({"loggedIn":true,"authMethod":"claude.ai"})", {{"detail", ""}, {"loggedIn", true}}},
        {R"({"loggedIn":false,"email":7})", {{"detail", ""}, {"loggedIn", false}}},
        {"Error: not JSON", {{"detail", ""}, {"loggedIn", false}}},
        {"", {{"detail", ""}, {"loggedIn", false}}},
    };
    for (const auto& c : claude) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(claude_status_from_output(c.out), c.status);
    }
    struct CodexCase {
        int status;
        const char* out;
        const char* err;
        json result;
    };
    const CodexCase codex[] = {
        {exit_status(0),
         "WARNING: proceeding\n  Logged in using ChatGPT  \r\n",
         "",
         {{"detail", "Logged in using ChatGPT"}, {"loggedIn", true}}},
        {exit_status(1), "Logged in using ChatGPT\n", "", {{"detail", ""}, {"loggedIn", false}}},
        {exit_status(0), "", "", {{"detail", ""}, {"loggedIn", false}}},
        {exit_status(1), "", "Not logged in\n", {{"detail", ""}, {"loggedIn", false}}},
        {exit_status(0),
         "",
         "API key configured - ***\nAuthentication is checked when you send a request.\n",
         {{"detail", "API key configured - ***"}, {"loggedIn", true}}},
        {exit_status(0), "\n\n", "logged in\n", {{"detail", "logged in"}, {"loggedIn", true}}},
        {SIGKILL, "Logged in using ChatGPT\n", "", {{"detail", ""}, {"loggedIn", false}}},
    };
    for (const auto& c : codex) {
        SCOPED_TRACE(std::string(c.out) + "|" + c.err);
        EXPECT_EQ(codex_status_from_output(c.status, c.out, c.err), c.result);
    }
}

TEST(AccountUsageOutput, TheLastJsonLineIsTheAnswer) {
    struct Case {
        const char* out;
        json answer;
    };
    const Case cases[] = {
        {"lendo...\n{\"limits\":{\"windows\":[]}}\n", {{"limits", {{"windows", json::array()}}}}},
        {"{\"error\":\"x\"}\nfim sem JSON\n", {{"error", "x"}}},
        {"{\"error\":\"a\"}\r\n{\"error\":\"b\"}\r\n", {{"error", "b"}}},
        {"{\"limits\":1}\n42\n", 42},
        {"", {{"error", kUsageAnswerInvalid}}},
        {"nada\n\n", {{"error", kUsageAnswerInvalid}}},
        {"\xFF{\n", {{"error", kUsageAnswerInvalid}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(usage_answer_from_output(c.out), c.answer);
    }
}

}  // namespace
}  // namespace kestrova::accounts
