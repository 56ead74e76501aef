/*
 * Checks the entry kept for each account folder: its login, its peak usage and the time until
 * which a limit holds. Readings, limit marks and logouts each change parts of that entry, and the
 * rank, the label and the exhausted flag are worked out from it. Time is read from `t.now`, which
 * the tests move by hand, so a hold can be checked to the millisecond without waiting.
 */
#include "accounts/account_state.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/accounts/states_clock.hpp"

namespace kestrova::accounts {
namespace {

using nlohmann::json;

using testing::kStart;
using testing::StatesOnClock;

// Builds a reading with one window per value. The windows share an id, which does no harm here
// because the peak is taken over all of them.
json windows(std::initializer_list<json> used) {
    json list = json::array();
    for (const auto& u : used) list.push_back({{"id", "w"}, {"label", "5 horas"}, {"usedPercent", u}});
    return {{"windows", list}};
}

TEST(AccountState, AFolderNeverSeenRanksUnknownAndGetsItsEntry) {
    StatesOnClock t;
    EXPECT_FALSE(t.states.is_exhausted("/a"));
    // The fields are exhausted, login not confirmed, and peak. A folder never seen is usable but
    // unconfirmed, and its missing peak counts as 0.
    EXPECT_EQ(t.states.rank_key("/a"), (RankKey{false, true, 0}));
    EXPECT_EQ(t.states.label({"/contas/a", ""}), "a");
    const auto entry = t.states.get("/a");
    EXPECT_EQ(entry.login, LoginState::unknown);
    EXPECT_EQ(entry.peak, std::nullopt);
    EXPECT_EQ(entry.limited_until, 0u);
}

TEST(AccountState, ALimitRaisesThePeakAndHoldsForHalfAnHour) {
    StatesOnClock t;
    t.states.usage_store("/a", windows({40}));
    t.states.usage_store("/b", windows({120}));
    // A limit lifts the peak to at least 100 and never lowers it: 40 becomes 100, while 120 stays.
    t.states.mark_limited("/a");
    t.states.mark_limited("/b");
    EXPECT_EQ(t.states.get("/a").peak, 100);
    EXPECT_EQ(t.states.get("/b").peak, 120);
    EXPECT_EQ(t.states.get("/a").limited_until, kStart + kLimitHoldMs);
    EXPECT_TRUE(t.states.peak_and_blocked("/a").second);

    // 30 minutes and 1 ms later the hold is over, the peak of 100 is not.
    t.now = kStart + kLimitHoldMs + 1;
    EXPECT_FALSE(t.states.peak_and_blocked("/a").second);
    EXPECT_TRUE(t.states.is_exhausted("/a"));
    // Exactly at the end the hold is over too (strictly before counts).
    t.states.mark_limited("/c");
    t.now += kLimitHoldMs;
    EXPECT_FALSE(t.states.peak_and_blocked("/c").second);
}

TEST(AccountState, ReadingsSetThePeakAndALowOneClearsTheLimit) {
    StatesOnClock t;
    t.states.mark_limited("/a");
    // The reading replaces the 100 set by the limit with max(12, 97) = 97, which still counts as
    // exhausted. The next one gives max(10, 20) = 20, low enough to end the hold as well.
    t.states.usage_store("/a", windows({12, 97}));
    EXPECT_EQ(t.states.get("/a").peak, 97);
    EXPECT_TRUE(t.states.is_exhausted("/a"));
    t.states.usage_store("/a", windows({10, 20}));
    EXPECT_EQ(t.states.get("/a").peak, 20);
    EXPECT_EQ(t.states.get("/a").limited_until, 0u);
    EXPECT_FALSE(t.states.is_exhausted("/a"));
    // No call here set the login: a stored reading confirms it.
    EXPECT_EQ(t.states.get("/a").login, LoginState::yes);
}

TEST(AccountState, ReadingsWithoutNumbersKeepThePeakAndBadLimitsChangeNothing) {
    StatesOnClock t;
    t.states.mark_limited("/a");
    // These are objects, so they count as readings and confirm the login, but none holds a usable
    // number: the string "50" is not converted. Peak and hold therefore stay as the limit left
    // them.
    const json no_numbers[] = {
        json::object(),
        {{"windows", "x"}},
        {{"windows", {1, json::object(), {{"usedPercent", "50"}}, {{"usedPercent", nullptr}}}}},
    };
    for (const auto& limits : no_numbers) {
        SCOPED_TRACE(limits.dump());
        t.states.usage_store("/a", limits);
        EXPECT_EQ(t.states.get("/a").peak, 100);
        EXPECT_TRUE(t.states.peak_and_blocked("/a").second);
        EXPECT_EQ(t.states.get("/a").login, LoginState::yes);
    }
    // Integers and floating point count alike; the highest wins.
    t.states.usage_store("/i", {{"windows", {{{"usedPercent", 7}}, {{"usedPercent", 6.5}}}}});
    EXPECT_EQ(t.states.get("/i").peak, 7);

    // Limits that aren't an object are dropped whole and don't even confirm the login. A good
    // reading for the empty folder name is dropped too.
    for (const json& limits : {json(nullptr), json::array({1})}) {
        t.states.usage_store("/nada", limits);
        t.states.usage_store("", windows({50}));
    }
    // Neither the folder nor the empty one was looked at: their entries are new.
    t.states.mark_limited("");
    t.states.mark_no_login("");
    EXPECT_FALSE(t.states.is_exhausted(""));
    EXPECT_EQ(t.states.get("/nada").login, LoginState::unknown);
    EXPECT_EQ(t.states.get("").peak, std::nullopt);
    EXPECT_EQ(t.states.get("").login, LoginState::unknown);
}

TEST(AccountState, RankKeysOrderExhaustionThenLoginThenPeak) {
    StatesOnClock t;
    t.states.set_login("/yes", true);
    t.states.usage_store("/low", windows({10}));
    // This has to follow the reading, which sets the login to yes; in the other order `/low` would
    // rank as confirmed.
    t.states.set_login("/low", false);
    t.states.usage_store("/high", windows({96}));
    EXPECT_EQ(t.states.rank_key("/yes"), (RankKey{false, false, 0}));
    EXPECT_EQ(t.states.rank_key("/low"), (RankKey{false, true, 10}));
    EXPECT_EQ(t.states.rank_key("/high"), (RankKey{true, false, 96}));
    EXPECT_LT(t.states.rank_key("/yes"), t.states.rank_key("/low"));
    // Exhaustion is compared first, so `/high` comes last in spite of its confirmed login.
    EXPECT_LT(t.states.rank_key("/low"), t.states.rank_key("/high"));
    EXPECT_LT((RankKey{false, false, 10}), (RankKey{false, false, 50}));
    // Plain `<` on doubles treats -0.0 and 0.0 as equal, so this holds only with an ordering that
    // tells them apart.
    EXPECT_LT((RankKey{false, false, -0.0}), (RankKey{false, false, 0.0}));
}

TEST(AccountState, LogoutClearsLoginAndPeakButNotTheHold) {
    StatesOnClock t;
    t.states.usage_store("/a", windows({42}));
    t.states.mark_limited("/a");
    t.now += 5 * 60'000;
    t.states.mark_logged_out("/a");
    EXPECT_EQ(t.states.get("/a").login, LoginState::no);
    EXPECT_EQ(t.states.label({"/a", "A"}), "A");
    // The logout removed the peak, so the hold alone keeps the folder exhausted, five minutes in.
    EXPECT_TRUE(t.states.is_exhausted("/a"));
    t.now = kStart + kLimitHoldMs;
    // The hold has just ended. A peak of 100 left over from the limit would still make this true.
    EXPECT_FALSE(t.states.is_exhausted("/a"));
    t.states.mark_logged_out("/nova");
    EXPECT_EQ(t.states.get("/nova").login, LoginState::no);
}

TEST(AccountState, LabelsRoundHalfToEven) {
    StatesOnClock t;
    struct Case {
        const char* name;
        const char* dir;
        std::optional<double> peak;
        const char* label;
    };
    // Ties go to the even number: 86.5 gives 86 and 87.5 gives 88. An empty name falls back on the
    // folder's last part, ignoring a trailing slash or ".", while "/" and ".." give no name. The
    // byte FF isn't valid UTF-8 and becomes U+FFFD.
    const Case cases[] = {
        {"Conta 2", "/c/2", 87.2, "Conta 2 (uso 87%)"},
        {"", "/contas/trabalho/", 42.0, "trabalho (uso 42%)"},
        {"Pessoal", "/c/p", std::nullopt, "Pessoal"},
        {"Meio", "/c/m1", 86.5, "Meio (uso 86%)"},
        {"Meio", "/c/m2", 87.5, "Meio (uso 88%)"},
        {"Quase", "/c/q", 99.6, "Quase (uso 100%)"},
        {"Zero", "/c/z", 0.4, "Zero (uso 0%)"},
        {"", "/", 10.0, " (uso 10%)"},
        {"", "/contas/..", std::nullopt, ""},
        {"", "/contas/a/.", std::nullopt, "a"},
        {"", "/contas/\xFF", std::nullopt, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // One state serves all the cases, so each uses a folder of its own. Without a peak nothing
        // is stored, and the label has no usage part.
        if (c.peak) t.states.usage_store(c.dir, windows({*c.peak}));
        EXPECT_EQ(t.states.label({c.dir, c.name}), c.label);
    }
}

}  // namespace
}  // namespace kestrova::accounts
