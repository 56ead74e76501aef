/*
 * Checks how an account is chosen from a pool: which folders may be candidates, which of them
 * ranks first, and how a check refreshes a folder's state from the tool or the usage service.
 * `current` sets the mode. Without it the pick is a first choice, which may settle for an
 * exhausted account or one without a folder; with it the pick is a rotation, which gives none
 * instead. The first two tests use a state object of their own, the last one the shared
 * account_states().
 */
#include "accounts/account_pool.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/accounts/account_fixture.hpp"
#include "tests/accounts/states_clock.hpp"

namespace kestrova::accounts {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using records::PoolAccount;

using testing::kStart;
using testing::StatesOnClock;

// Keeps "no account" (nullopt) apart from an account whose folder is empty (""), since the cases
// below expect both.
std::optional<std::string> picked_dir(const std::optional<PoolAccount>& account) {
    if (!account) return std::nullopt;
    return account->dir;
}

TEST(AccountPool, CandidatesSkipEmptyCurrentAndLoggedOutFolders) {
    StatesOnClock t;
    t.states.mark_no_login("/sem-login");
    t.states.set_login("/com-login", true);
    struct Case {
        std::optional<std::string> current;
        std::string dir;
        bool candidate;
    };
    // Folders are compared as plain text, so "/a/" and "/A" are not "/a". Only a known logout
    // rules a folder out; one never seen still counts.
    const Case cases[] = {
        {std::nullopt, "", false}, {"/a", "", false},
        {"/a", "/a", false},       {"/a", "/a/", true},
        {"/a", "/A", true},        {std::nullopt, "/sem-login", false},
        {"", "/com-login", true},  {"/a", "/nunca-vista", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir + " from " + c.current.value_or("(none)"));
        EXPECT_EQ(pool_account_is_candidate(c.current, c.dir, t.states), c.candidate);
    }
    // Asking whether a folder is a candidate must not settle its login.
    EXPECT_EQ(t.states.get("/nunca-vista").login, LoginState::unknown);
}

TEST(AccountPool, PicksByKeyThenPoolOrder) {
    struct Case {
        const char* label;
        std::function<void(StatesOnClock&)> setup;
        std::vector<PoolAccount> pool;
        std::optional<std::string> current;
        std::optional<std::string> picked;
    };
    const Case cases[] = {
        {"rotation passes over the logged-out and the current",
         [](StatesOnClock& t) { t.states.mark_no_login("/a"); },
         {{"/a", "A"}, {"/b", "B"}, {"/c", "C"}},
         "/b",
         "/c"},
        {"rotation with every other account exhausted: none",
         [](StatesOnClock& t) {
             t.peak("/a", 97);
             // `/a` is out as the current account, so the limit on `/b` leaves nothing to rotate
             // to.
             t.states.mark_limited("/b");
         },
         {{"/a", "A"}, {"/b", "B"}},
         "/a",
         std::nullopt},
        {"first choice among exhausted ones: the lower peak",
         [](StatesOnClock& t) {
             // Both peaks count as exhausted, so the lower one decides and `/b` wins although `/a`
             // comes first in the pool.
             t.peak("/a", 99);
             t.peak("/b", 96);
         },
         {{"/a", "A"}, {"/b", "B"}},
         std::nullopt,
         "/b"},
        {"not exhausted before a confirmed login",
         [](StatesOnClock& t) { t.peak("/a", 96); },
         {{"/a", "A"}, {"/b", "B"}},
         std::nullopt,
         "/b"},
        {"a confirmed login before a lower peak",
         [](StatesOnClock& t) {
             t.peak("/a", 10);
             // Without a confirmed login `/a` loses to `/b`, despite its peak of 10 against 50.
             t.states.set_login("/a", false);
             t.states.mark_no_login("/x");
             t.peak("/b", 50);
         },
         {{"/a", "A"}, {"/b", "B"}},
         std::nullopt,
         "/b"},
        {"equal keys keep pool order", [](StatesOnClock&) {}, {{"/a", "A"}, {"/b", "B"}}, std::nullopt, "/a"},
        {"every folder empty, first choice: the first account",
         [](StatesOnClock&) {},
         {{"", "A"}, {"", "B"}},
         std::nullopt,
         ""},
        {"every folder empty, rotation: none", [](StatesOnClock&) {}, {{"", "A"}, {"", "B"}}, "", std::nullopt},
        {"empty pool, first choice", [](StatesOnClock&) {}, {}, std::nullopt, std::nullopt},
        {"empty pool, rotation", [](StatesOnClock&) {}, {}, "/a", std::nullopt},
        {"another spelling of the current folder is another account",
         [](StatesOnClock&) {},
         {{"/a/", "A"}},
         "/a",
         "/a/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs a fresh state, because marks and peaks left by one setup would change
        // the ranks of the next.
        StatesOnClock t;
        c.setup(t);
        EXPECT_EQ(picked_dir(pool_account_pick(c.pool, c.current, t.states)), c.picked);
    }
}

TEST(AccountPool, ChecksConfirmOnlyWhatTheToolReports) {
    testing::AccountHome home;
    home.install_standins();
    testing::UsageStandin usage(home);
    // Login: a tool that cannot start (its interpreter is missing) confirms
    // nothing and leaves the state.
    const auto missing = home.folder("sem-programa");
    // Set beforehand, so that a failed check that overwrote the login would show below.
    account_mark_no_login(missing);
    const fs::path broken = home.env().home() / ".local" / "bin" / "claude";
    // This removes the symlink made by install_standins, not the script it points to; the second
    // install_standins puts the link back.
    fs::remove(broken);
    testing::write_text(broken, "#!/sem/interpretador\n");
    fs::permissions(broken, fs::perms::owner_all);
    EXPECT_FALSE(account_check(true, "claude", missing));
    EXPECT_EQ(account_states().get(missing).login, LoginState::no);
    home.install_standins();
    // A folder without login: confirmed.
    EXPECT_TRUE(account_check(true, "claude", home.folder("vazia")));
    EXPECT_EQ(account_states().get(home.folder("vazia")).login, LoginState::no);
    // Usage: limited a while ago, a fresh reading of 40 clears it.
    const auto limited = home.folder("limitada");
    usage.answer("tok-limitada", testing::UsageStandin::claude_windows(40, 12));
    testing::write_text(fs::path(limited) / ".credentials.json", R"({"claudeAiOauth":{"accessToken":"tok-limitada"}})");
    account_mark_limited(limited);
    // With `false` the check reads usage and tells whether the account is really exhausted. The
    // peak here is max(40, 12) = 40, so the limit isn't confirmed; the next reading, with 99,
    // confirms it.
    EXPECT_FALSE(account_check(false, "claude", limited));
    usage.answer("tok-limitada", testing::UsageStandin::claude_windows(99, 12));
    EXPECT_TRUE(account_check(false, "claude", limited));
}

}  // namespace
}  // namespace kestrova::accounts
