// Logins through the real pinned CLIs (offline) and a stand-in that succeeds.
#include "accounts/account_login.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_state.hpp"
#include "base/user_error.hpp"
#include "tests/accounts/account_fixture.hpp"
#include "tests/support/escape_lines.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AccountHome;
using testing::error_of;
using testing::LoginMessages;

// A UserError from account_login passes straight through, which is what the bad-input cases read
// with error_of. Otherwise the login goes on in the background and the caller follows it with
// wait_for on the returned messages.
std::shared_ptr<LoginMessages> start_login(const std::string& tool, const std::string& dir) {
    auto messages = std::make_shared<LoginMessages>();
    account_login(tool, dir, messages->sink());
    return messages;
}

// Polls rather than looking once, because a process may still be exiting when "done" arrives. The
// environment variable ties a process to its account folder, so an empty list means that no
// process of that login is left.
bool nothing_runs_for(const std::string& variable, const std::string& dir) {
    return testing::wait_until([&] { return testing::processes_with_env(variable + "=" + dir).empty(); });
}

TEST(AccountLogin, BadInputStartsNothing) {
    AccountHome home;
    home.install_standins();
    const auto under_file = home.root() / "arquivo";
    testing::write_text(under_file, "x");
    // One byte over the limit even without the spaces that its case puts around it. The last case
    // sends exactly 4,000 bytes, which passes the length check and fails only for want of a login.
    const std::string long_code(4001, 'c');
    struct Case {
        const char* label;
        std::function<void()> run;
        std::string error;
    };
    const Case cases[] = {
        {"tool", [&] { start_login("cursor", home.folder("a")); }, "Ferramenta sem suporte a contas."},
        {"relative folder", [&] { start_login("claude", "contas/a"); }, "Pasta da conta inválida."},
        {"folder that cannot be made", [&] { start_login("claude", (under_file / "conta").string()); },
         "Não foi possível criar a pasta da conta: Not a directory"},
        {"blank code", [&] { account_login_code(home.folder("a"), " \t\n"); }, "Código inválido."},
        {"code over 4,000 bytes", [&] { account_login_code(home.folder("a"), " " + long_code + " "); },
         "Código inválido."},
        {"code of two lines", [&] { account_login_code(home.folder("a"), "abc\ndef"); }, "Código inválido."},
        {"code without login", [&] { account_login_code(home.folder("a"), std::string(4000, 'c')); },
         "Nenhum login em andamento para esta conta."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(error_of(c.run), c.error);
    }
    // The unsupported tool and the code cases all named `a`, so a folder here would mean that a
    // refused call had already created it.
    EXPECT_FALSE(fs::exists(home.folder("a")));
    EXPECT_FALSE(fs::exists(home.folder("contas/a")));
    account_login_cancel(home.folder("a"));  // nothing running: nothing to do
}

TEST(AccountLogin, StandInSucceedsAndRecordsStatusAndUsage) {
    AccountHome home;
    home.install_standins();
    // The constructor puts its address into KESTROVA_ACCOUNT_USAGE_URL, so it has to exist before
    // the login whose usage reading it answers.
    testing::UsageStandin usage(home);
    usage.answer("tok-boa", testing::UsageStandin::claude_windows(30, 64));
    const auto dir = home.folder("boa");
    auto messages = start_login("claude", dir);
    const auto url = messages->wait_for("url");
    ASSERT_TRUE(url);
    EXPECT_EQ((*url)["url"], "https://claude.ai/oauth/authorize?conta=boa");
    ASSERT_TRUE(messages->wait_for("code"));
    // The blanks around the code are deliberate: the login must succeed in spite of them.
    account_login_code(dir, "  codigo-bom \n");
    const auto done = messages->wait_for("done");
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, (json{{"type", "done"},
                           {"ok", true},
                           {"status", {{"detail", "pessoa@exemplo.com · max"}, {"loggedIn", true}}}}));
    // Comparing the whole list also catches a repeated, extra or misplaced message. The waits
    // above would miss one, since wait_for returns the first message of its type and ignores the
    // rest.
    EXPECT_EQ(messages->types(), (std::vector<std::string>{"url", "code", "done"}));
    EXPECT_EQ(account_states().get(dir).login, LoginState::yes);
    // The higher of the two windows, 30 and 64, is kept. It is read without a wait, so the login
    // has to store it before it sends "done".
    EXPECT_EQ(account_states().get(dir).peak, 64);
    // The login's entry went with it.
    EXPECT_EQ(error_of([&] { account_login_code(dir, "x"); }), "Nenhum login em andamento para esta conta.");

    // A wrong code: the tool's own refusal comes with the end.
    const auto wrong_dir = home.folder("ruim");
    auto wrong = start_login("claude", wrong_dir);
    ASSERT_TRUE(wrong->wait_for("code"));
    account_login_code(wrong_dir, "codigo-ruim");
    const auto refused = wrong->wait_for("done");
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["ok"], false);
    EXPECT_EQ((*refused)["said"], "Invalid code");

    // Codex signs in without a code; its address comes on standard error.
    usage.answer(
        "tok-codex-boa",
        {{"body", {{"rate_limit", {{"primary_window", {{"used_percent", 12}, {"limit_window_seconds", 18000}}}}}}}});
    auto codex = start_login("codex", home.folder("codex-boa"));
    const auto codex_done = codex->wait_for("done");
    ASSERT_TRUE(codex_done);
    EXPECT_EQ((*codex_done)["ok"], true);
    EXPECT_EQ(codex->types(), (std::vector<std::string>{"url", "done"}));
    // Only a primary window was answered, so its 12 is the peak.
    EXPECT_EQ(account_states().get(home.folder("codex-boa")).peak, 12);
}

// Contas' cancel ends the login's whole tree, also what left its session,
// group or environment.
TEST(AccountLogin, ACancelEndsWhatTheLoginLeftAnywhere) {
    AccountHome home;
    const auto dir = home.folder("escapes");
    const fs::path standin = home.root() / "login-standin";
    const fs::path started = home.root() / "login-started";
    // The base depends on the process id so that test runs side by side don't share numbers: pid
    // 23456 gives 6,000,000 + 3,456 * 10 = 6,034,560. The factor of 10 keeps neighbouring pids ten
    // apart.
    for (const auto& row : kestrova::testing::escape_lines(6'000'000 + (::getpid() % 10'000) * 10)) {
        SCOPED_TRACE(row.name);
        // The login runs the line and waits; the status read after it ends at once.
        fs::remove(started);
        // The marker file makes the same script act in two ways. The first run finds none, creates
        // it, runs the row's line and turns into a long sleep that keeps the login open. A later
        // run finds it and exits with 1. That is why the marker is removed before each row.
        testing::write_text(standin, "#!/bin/bash\n[ -e '" + started.string() + "' ] && exit 1\ntouch '" +
                                         started.string() + "'\n" + row.line + "\nexec sleep 1000\n");
        fs::permissions(standin, fs::perms::owner_all);
        home.install("claude", standin);
        auto messages = start_login("claude", dir);
        // The cancel has to wait until the survivor is seen running. Without this, its absence at
        // the end could just mean that it had never started.
        ASSERT_TRUE(kestrova::testing::escape_survivor_running_becomes(row, true));
        account_login_cancel(dir);
        const auto done = messages->wait_for("done");
        ASSERT_TRUE(done);
        EXPECT_EQ((*done)["ok"], false);
        EXPECT_TRUE(kestrova::testing::escape_survivor_running_becomes(row, false));
    }
}

TEST(AccountLoginReal, ClaudeAsksForTheCodeAndAPastedCodeFailsOffline) {
    AccountHome home;
    home.install_real_clis();
    const auto dir = home.folder("claude-real");
    auto messages = start_login("claude", dir);
    const auto url = messages->wait_for("url");
    ASSERT_TRUE(url);
    EXPECT_TRUE((*url)["url"].get<std::string>().starts_with("https://"));
    // The "code" message marks the point where the tool asks for the code, so nothing is pasted
    // before it.
    ASSERT_TRUE(messages->wait_for("code"));
    account_login_code(dir, "codigo#estado");
    const auto done = messages->wait_for("done");
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["ok"], false);
    EXPECT_EQ((*done)["status"]["loggedIn"], false);
    // What the tool said of the code, for the page to show behind its own words.
    EXPECT_TRUE((*done)["said"].is_string() && !(*done)["said"].get<std::string>().empty()) << done->dump();
    EXPECT_EQ(messages->types(), (std::vector<std::string>{"url", "code", "done"}));
    EXPECT_TRUE(nothing_runs_for("CLAUDE_CONFIG_DIR", dir));
}

// Logins are found by folder, so a second one for the same folder takes the first one's place. The
// first must end with `ok` false, and its cleanup, which runs while the second is live, must leave
// the second one's entry alone.
TEST(AccountLoginReal, AReplacedClaudeLoginEndsAndLeavesTheNewOne) {
    AccountHome home;
    home.install_real_clis();
    const auto dir = home.folder("claude-trocada");
    auto first = start_login("claude", dir);
    ASSERT_TRUE(first->wait_for("code"));
    auto second = start_login("claude", dir);
    const auto done = first->wait_for("done");
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["ok"], false);
    // The first login's waiter left the second login registered.
    ASSERT_TRUE(second->wait_for("code"));
    // An accepted code shows that the folder still has a registered login. Had the first login's
    // end removed the entry, this would give "Nenhum login em andamento para esta conta."
    EXPECT_EQ(error_of([&] { account_login_code(dir, "codigo"); }), "(no error)");
    account_login_cancel(dir);
    // Whether the pasted code or the cancel ends the login first, `ok` is false, so the check
    // doesn't depend on timing.
    const auto second_done = second->wait_for("done");
    ASSERT_TRUE(second_done);
    EXPECT_EQ((*second_done)["ok"], false);
    EXPECT_TRUE(nothing_runs_for("CLAUDE_CONFIG_DIR", dir));
}

// Codex's login binds 127.0.0.1:1455: its cases stay in this one test.
TEST(AccountLoginReal, CodexSendsItsAddressNeverACodeAndACancelEndsItsWholeGroup) {
    AccountHome home;
    home.install_real_clis();
    const auto dir = home.folder("codex-real");
    auto messages = start_login("codex", dir);
    const auto url = messages->wait_for("url");
    ASSERT_TRUE(url);
    EXPECT_TRUE((*url)["url"].get<std::string>().starts_with("https://auth.openai.com/"));
    // The node wrapper and the program it started both run for the folder.
    ASSERT_TRUE(testing::wait_until([&] { return !testing::processes_with_env("CODEX_HOME=" + dir).empty(); }));
    // At least one process with this CODEX_HOME has been seen by now, so the empty list at the end
    // shows that the cancel ended it, not that none had started.
    account_login_cancel(dir);
    const auto done = messages->wait_for("done");
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["ok"], false);
    EXPECT_EQ(messages->types(), (std::vector<std::string>{"url", "done"}));
    EXPECT_TRUE(nothing_runs_for("CODEX_HOME", dir));
}

}  // namespace
}  // namespace kestrova::accounts
