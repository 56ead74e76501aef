// The usage script under real node against a loopback usage stand-in.
#include "accounts/account_usage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/account_registry.hpp"
#include "accounts/account_state.hpp"
#include "accounts/account_status.hpp"
#include "tests/accounts/account_fixture.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AccountHome;
using testing::UsageStandin;

// A Claude Code folder logged in with the token "tok-<name>".
std::string claude_account(AccountHome& home, const std::string& name) {
    const auto dir = home.folder(name);
    testing::write_text(fs::path(dir) / ".credentials.json",
                        json{{"claudeAiOauth", {{"accessToken", "tok-" + name}}}}.dump());
    return dir;
}

// Puts the token under tokens.access_token, where claude_account uses claudeAiOauth.accessToken,
// and adds an account_id beside it. The token is built from the folder name here too, so the
// account "codex-uso" is answered by setting an answer for "tok-codex-uso".
std::string codex_account(AccountHome& home, const std::string& name) {
    const auto dir = home.folder(name);
    testing::write_text(fs::path(dir) / "auth.json",
                        json{{"tokens", {{"access_token", "tok-" + name}, {"account_id", "conta"}}}}.dump());
    return dir;
}

// Takes the percentages in the order five hours, seven days. The window lengths are in seconds:
// 18000 / 3600 = 5 hours and 604800 / 86400 = 7 days, and the reading turns them into the ids
// "five_hour" and "seven_day".
json codex_windows(double five_hour, double seven_day) {
    return {{"body",
             {{"rate_limit",
               {{"primary_window", {{"used_percent", five_hour}, {"limit_window_seconds", 18000}}},
                {"secondary_window", {{"used_percent", seven_day}, {"limit_window_seconds", 604800}}}}}}}};
}

TEST(AccountUsageScript, WindowsGiveThePeakAndALowReadingClearsTheLimit) {
    AccountHome home;
    home.install_standins();
    UsageStandin usage(home);
    const auto claude = claude_account(home, "claude-uso");
    const auto codex = codex_account(home, "codex-uso");
    // Answers are keyed by token, so one service gives each account its own numbers. A later
    // answer() for the same token changes what the next read sees, which the steps below rely on.
    usage.answer("tok-claude-uso", UsageStandin::claude_windows(12, 97));
    usage.answer("tok-codex-uso", codex_windows(3, 20));

    const auto high = account_usage_read("claude", claude);
    EXPECT_EQ(high["limits"], (json{{"windows",
                                     {{{"id", "five_hour"}, {"label", "5 horas"}, {"usedPercent", 12}},
                                      {{"id", "seven_day"}, {"label", "7 dias"}, {"usedPercent", 97}}}}}));
    EXPECT_EQ(high["error"], nullptr);
    // The peak is the larger window: of 12 and 97 it is 97, whichever window that is.
    EXPECT_EQ(high["peak"], 97);
    // Blocked and exhausted are separate facts. A seven-day window at 97 makes the account
    // exhausted, but blocked stays false because nothing has marked the account as limited yet.
    EXPECT_EQ(high["blocked"], false);
    EXPECT_TRUE(account_is_exhausted(claude));

    // With the mark set, a reading of 97 and 40 still has a high peak and keeps the account
    // blocked. The next one, 20 and 10, peaks at 20 and lifts both the mark and the exhausted
    // state.
    account_mark_limited(claude);
    usage.answer("tok-claude-uso", UsageStandin::claude_windows(97, 40));
    EXPECT_EQ(account_usage_read("claude", claude)["blocked"], true);
    usage.answer("tok-claude-uso", UsageStandin::claude_windows(20, 10));
    const auto low = account_usage_read("claude", claude);
    EXPECT_EQ(low["peak"], 20);
    EXPECT_EQ(low["blocked"], false);
    EXPECT_FALSE(account_is_exhausted(claude));

    const auto codex_reading = account_usage_read("codex", codex);
    // Index 1 counts on the five-hour window coming first, as in the comparison for the other tool
    // above.
    EXPECT_EQ(codex_reading["limits"]["windows"][1],
              (json{{"id", "seven_day"}, {"label", "7 dias"}, {"usedPercent", 20}}));
    EXPECT_EQ(codex_reading["peak"], 20);
    // Reading the usage also records the login in the shared state table, under the folder path.
    EXPECT_EQ(account_states().get(codex).login, LoginState::yes);

    // No token ever stood in a command line while the script asked.
    const auto requests = usage.requests();
    // An empty list would let the loop below pass without checking a single request.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_EQ(request["leaked"], false) << request.dump();
}

TEST(AccountUsageScript, ErrorsReReadTheLoginAndGarbageIsNoFailure) {
    AccountHome home;
    home.install_standins();
    UsageStandin usage(home);
    // The folder is made by a callback, so it comes into being only when its row runs. An empty
    // answer means that no reply is set for the token, and for "recusada" the service then refuses
    // it with HTTP 401.
    struct Case {
        const char* label;
        std::function<std::string()> account;
        std::optional<json> answer;  // of the stand-in for the account's token
        json error;
        LoginState login;
    };
    const Case cases[] = {
        {"no login in the folder", [&] { return home.folder("vazia"); }, std::nullopt,
         "O uso só é lido em contas com login do plano, e esta conta não tem um.", LoginState::no},
        {"an API-key login",
         [&] {
             // A key helper in settings.json is visible in the folder itself, so the error can
             // name the API key instead of only saying that a plan login is lacking.
             const auto dir = home.folder("chave");
             testing::write_text(fs::path(dir) / "settings.json", R"({"apiKeyHelper":"echo k"})");
             return dir;
         },
         std::nullopt, "Esta conta entra por chave de API, e o uso só é lido em contas com login do plano.",
         LoginState::no},
        // The status says "Conectada por chave de API"; the usage line beside it agrees.
        {"a key the tool works with but the folder does not show",
         [&] {
             // The empty chave-api file holds no login, so the usage error is the one for a folder
             // without a login. The login state is yes all the same, because it comes from asking
             // the tool and not from the folder's files.
             const auto dir = home.folder("chave-fora");
             testing::write_text(fs::path(dir) / "chave-api", "");
             return dir;
         },
         std::nullopt, "O uso só é lido em contas com login do plano, e esta conta não tem um.", LoginState::yes},
        {"a refused token, echoed by the service", [&] { return claude_account(home, "recusada"); }, std::nullopt,
         "O serviço de uso recusou o login desta conta (HTTP 401). Entre de novo.", LoginState::yes},
        {"a service that answers garbage", [&] { return claude_account(home, "lixo"); }, json{{"raw", "<html>"}},
         kUsageAnswerInvalid, LoginState::yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto dir = c.account();
        // Rebuilds the token from the last part of the path: the folder "lixo" gives "tok-lixo",
        // the same text claude_account wrote. This needs home.folder() to end its path with the
        // given name.
        if (c.answer) usage.answer("tok-" + fs::path(dir).filename().string(), *c.answer);
        const auto reading = account_usage_read("claude", dir);
        // The whole object is compared, so a failed read must leave limits and peak null and must
        // not report the account as blocked.
        EXPECT_EQ(reading, (json{{"blocked", false}, {"error", c.error}, {"limits", nullptr}, {"peak", nullptr}}));
        // The login was read again from the tool.
        EXPECT_EQ(account_states().get(dir).login, c.login);
        // The error text is part of the reading, so a token echoed by the service would show up
        // here.
        EXPECT_EQ(reading.dump().find("tok-"), std::string::npos);
    }

    // What the status says beside that usage line.
    EXPECT_EQ(account_status_read("claude", home.folder("chave-fora"))["detail"], kApiKeyDetail);

    // A node that dies before the script prints anything.
    home.env().set("NODE_OPTIONS", "--require=/nenhum/modulo.js");
    // The setting above makes node load a module that does not exist, so it exits before running
    // the script. It stays in force for later node processes, which is why this check comes last.
    const auto dir = claude_account(home, "sem-resposta");
    EXPECT_EQ(account_usage_read("claude", dir)["error"], kUsageAnswerInvalid);
}

TEST(AccountUsageScript, TheDefaultFolderIsReadWithoutAnAccountEnvironment) {
    AccountHome home;
    home.install_standins();
    UsageStandin usage(home);
    // The tool's own folder under HOME, as the tool would find it.
    testing::write_text(home.env().home() / ".codex" / "auth.json",
                        json{{"tokens", {{"access_token", "tok-padrao"}}}}.dump());
    usage.answer("tok-padrao", codex_windows(44, 5));
    // An empty folder stands for the tool's default one, found through HOME. The token written
    // there has no account_id, and the read works without it.
    const auto reading = account_usage_read("codex", "");
    EXPECT_EQ(reading["limits"]["windows"][0]["usedPercent"], 44);
    // The table keeps no reading for the empty folder.
    EXPECT_EQ(reading["peak"], nullptr);
}

TEST(AccountRegistry, NewFoldersAreReadOnceAndThePollerReadsThemAgain) {
    AccountHome home;
    home.install_standins();
    UsageStandin usage(home);
    const auto a = claude_account(home, "reg-a");
    const auto b = codex_account(home, "reg-b");
    const auto c = claude_account(home, "reg-c");
    // Gives all three tokens an answer in the codex shape first. The next two lines then replace
    // it for the two claude accounts.
    for (const auto& token : {"tok-reg-a", "tok-reg-b", "tok-reg-c"}) usage.answer(token, codex_windows(50, 50));
    usage.answer("tok-reg-a", UsageStandin::claude_windows(30, 30));
    usage.answer("tok-reg-c", UsageStandin::claude_windows(30, 30));
    const auto read = [](const std::string& tool, const std::string& dir) { account_usage_refresh({{tool, dir}}); };
    {
        // A period no test waits out: only the registrations read.
        AccountRegistry registry(std::chrono::hours(1), read);
        // An empty registration must not start the poller; the first one with a folder does.
        registry.register_pairs({});
        EXPECT_FALSE(registry.poller_started());
        registry.register_pairs({{"claude", a}, {"codex", b}});
        EXPECT_TRUE(registry.poller_started());
        // The reads happen apart from the registering call, so the test waits for their tokens
        // instead of checking at once.
        ASSERT_TRUE(testing::wait_until([&] {
            return usage.tokens() == std::vector<std::string>{"tok-reg-a", "tok-reg-b"};
        }));
        // Each registration replaces the whole set: A is dropped, B is kept and C is new.
        registry.register_pairs({{"codex", b}, {"claude", c}});
        EXPECT_EQ(registry.folders(), (std::map<std::string, std::string>{{b, "codex"}, {c, "claude"}}));
        // Only the new folder is read; B waits for the poller.
        EXPECT_TRUE(testing::wait_until([&] {
            return usage.tokens() == std::vector<std::string>{"tok-reg-a", "tok-reg-b", "tok-reg-c"};
        }));
        // The map is keyed by folder, so registering C under another tool changes its entry rather
        // than adding a second one.
        registry.register_pairs({{"codex", c}});
        EXPECT_EQ(registry.folders(), (std::map<std::string, std::string>{{c, "codex"}}));
    }
    {
        // The first registry has already been destroyed at the end of its block. With a single
        // registration here, the change of the peak from 97 to 20 can only come from the 20 ms
        // poller.
        AccountRegistry registry(std::chrono::milliseconds(20), read);
        usage.answer("tok-reg-a", UsageStandin::claude_windows(97, 10));
        registry.register_pairs({{"claude", a}});
        ASSERT_TRUE(testing::wait_until([&] { return account_states().get(a).peak == 97; }));
        usage.answer("tok-reg-a", UsageStandin::claude_windows(20, 10));
        EXPECT_TRUE(testing::wait_until([&] { return account_states().get(a).peak == 20; }));
    }
}

// The exit stops the poller: once stop() returns no read runs, and no later
// registration starts one.
TEST(AccountRegistry, AStoppedRegistryReadsNothingMore) {
    // The mutex and the list are declared before the registry, so they outlive it and a late
    // callback still finds them. The lock is needed because the reads run while the test looks at
    // the list.
    std::mutex mutex;
    std::vector<std::string> reads;
    AccountRegistry registry(std::chrono::milliseconds(5), [&](const std::string&, const std::string& dir) {
        std::lock_guard lock(mutex);
        reads.push_back(dir);
    });
    registry.register_pairs({{"claude", "/contas/a"}});
    ASSERT_TRUE(testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return reads.size() >= 3;  // the first read, then the poller's
    }));
    registry.stop();
    // The count is taken after stop() and compared again after the second registration, so a read
    // from either the poller or the new folder would change it.
    std::size_t before = 0;
    {
        std::lock_guard lock(mutex);
        before = reads.size();
    }
    registry.register_pairs({{"claude", "/contas/b"}});
    EXPECT_FALSE(registry.poller_started());
    std::lock_guard lock(mutex);
    EXPECT_EQ(reads.size(), before);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "/contas/b"), 0);
}

}  // namespace
}  // namespace kestrova::accounts
