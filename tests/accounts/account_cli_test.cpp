// Status, logout and the exit clean-up with the real pinned CLIs, offline.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "accounts/account_logout.hpp"
#include "accounts/account_state.hpp"
#include "accounts/account_status.hpp"
#include "accounts/account_tool.hpp"
#include "platform/process.hpp"
#include "tests/accounts/account_fixture.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AccountHome;

bool logged_in(const std::string& tool, const std::string& dir) {
    return account_status_read(tool, dir)["loggedIn"].get<bool>();
}

TEST(AccountCliReal, ClaudeReadsItsLoginFromTheFolderAlone) {
    AccountHome home;
    home.install_real_clis();
    const auto fresh = home.folder("claude-nova");
    EXPECT_FALSE(logged_in("claude", fresh));
    EXPECT_EQ(account_states().get(fresh).login, LoginState::no);

    const auto helper = home.folder("claude-helper");
    testing::write_text(fs::path(helper) / "settings.json", R"({"apiKeyHelper":"echo sk-ant-helper"})");
    EXPECT_TRUE(logged_in("claude", helper));
    EXPECT_EQ(account_states().get(helper).login, LoginState::yes);

    // The program's own key never reaches an account's tool.
    home.env().set("ANTHROPIC_API_KEY", "sk-ant-do-programa");
    EXPECT_FALSE(logged_in("claude", home.folder("claude-chave")));
}

TEST(AccountCliReal, CodexApiKeyLoginCountsAndLogoutEndsIt) {
    AccountHome home;
    home.install_real_clis();
    const auto dir = home.folder("codex");
    EXPECT_FALSE(logged_in("codex", dir));

    // Logging in with a key, as a user would in a terminal: the key goes on stdin.
    platform::ProcessSpec login = account_cli_command("codex", dir, {"login", "--with-api-key"});
    login.stdin_mode = platform::Stdio::pipe;
    auto child = platform::spawn_process(login);
    const std::string key = "sk-proj-conta\n";
    ASSERT_EQ(::write(child.stdin_fd().get(), key.data(), key.size()), static_cast<ssize_t>(key.size()));
    child.stdin_fd().reset();
    ASSERT_TRUE(exited_ok(child.wait()));

    const auto status = account_status_read("codex", dir);
    EXPECT_EQ(status["loggedIn"], true);
    EXPECT_TRUE(status["detail"].get<std::string>().starts_with("API key configured"));

    account_states().mark_limited(dir);
    account_logout("codex", dir);
    EXPECT_EQ(account_states().get(dir).login, LoginState::no);
    EXPECT_EQ(account_states().get(dir).peak, std::nullopt);
    EXPECT_TRUE(account_states().is_exhausted(dir));  // the hold outlives a logout
    EXPECT_FALSE(logged_in("codex", dir));
}

// A newcomer installed no CLI: the copies the program ships answer, in the
// folder's own environment.
TEST(AccountCli, WithNothingInstalledThePinnedToolsAnswer) {
    AccountHome home;
    const auto dir = home.folder("nova");
    for (const char* tool : {"claude", "codex"}) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(account_status_read(tool, dir), (json{{"loggedIn", false}, {"detail", ""}}));
        EXPECT_EQ(account_states().get(dir).login, LoginState::no);
    }
}

TEST(AccountCli, ExitCleanUpEndsRunningToolsWithTheirChildren) {
    AccountHome home;
    home.install_standins();
    const auto dir = home.folder("parada");
    testing::write_text(fs::path(dir) / "hang", "");
    const std::string marker = "CLAUDE_CONFIG_DIR=" + dir;
    std::optional<json> status;
    std::thread reading([&] { status = account_status_read("claude", dir); });
    // The child the stand-in started runs for the folder too.
    ASSERT_TRUE(testing::wait_until([&] {
        return std::ranges::any_of(testing::processes_with_env(marker), [](pid_t pid) {
            return testing::read_text("/proc/" + std::to_string(pid) + "/comm") == "sleep\n";
        });
    }));
    account_processes_kill_all();
    reading.join();
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["loggedIn"], false);
    EXPECT_TRUE(testing::wait_until([&] { return testing::processes_with_env(marker).empty(); }));
}

}  // namespace
}  // namespace kestrova::accounts
