/*
 * Checks two classifiers of tool output. The one for coordinator text ignores letter case but
 * takes spacing as it stands, and answers separately for login failures and usage limits. The one
 * for terminal output drops escape sequences and the gaps between words before it matches, and
 * gives a single signal. The limit lines below go through both, and the last test cuts such output
 * at every byte to find where the signal first appears.
 */
#include "accounts/account_signals.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::accounts {
namespace {

const std::string kClaudeLimit = "API Error: Request rejected (429) · You've hit your limit · resets 3pm";
// The typographic apostrophe takes three bytes in UTF-8, so the chunk test also cuts inside the
// character, and the incomplete bytes must do no harm.
const std::string kCodexLimit = "You\u2019ve hit your usage limit. Try again later.";

TEST(AccountSignals, CoordinatorTextsLowerCasedAndMatchedWhole) {
    struct Case {
        const char* label;
        std::string text;
        bool auth;
        bool usage;
    };
    // The throttle row contains the words "usage limit" and still expects neither answer, so
    // finding a limit phrase is not enough by itself.
    const Case cases[] = {
        {"Claude AI usage limit", "Claude AI usage limit reached", false, true},
        {"rate limit in capitals", "Rate Limit exceeded", false, true},
        {"Claude Code's limit line", kClaudeLimit, false, true},
        {"Codex with a typographic apostrophe", kCodexLimit, false, true},
        {"a subscription's five-hour window", "You've hit your 5-hour limit · resets 10:49am (UTC)", false, true},
        {"a subscription's weekly window", "You've hit your weekly limit · resets 10:49am (UTC)", false, true},
        {"a subscription's Opus window", "You've hit your Opus limit · resets 10:49am (UTC)", false, true},
        {"a subscription's Sonnet window", "You've hit your Sonnet limit · resets 10:49am (UTC)", false, true},
        {"Portuguese", "Limite de uso atingido", false, true},
        {"a throttle of the service, not of the account",
         "API Error: Server is temporarily limiting requests (not your usage limit) · Rate limited", false, false},
        {"error code", "usageLimitExceeded", false, true},
        {"401", "Error: 401 Unauthorized", true, false},
        {"invalid key and /login", "Invalid API key · Please run /login", true, false},
        {"both kinds", "Not logged in, and the usage limit was hit", true, true},
        {"two spaces break a phrase", "usage  limit", false, false},
        {"a line break breaks a phrase", "not logged\nin", false, false},
        {"nothing", "Tudo certo.", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both answers are checked for each text because one doesn't exclude the other: "Not
        // logged in, and the usage limit was hit" gives both.
        EXPECT_EQ(is_auth_failure_text(c.text), c.auth);
        EXPECT_EQ(is_usage_limit_text(c.text), c.usage);
    }
}

TEST(AccountSignals, TerminalOutputWithoutEscapesSquashed) {
    using enum TerminalSignal;
    struct Case {
        const char* label;
        std::string text;
        TerminalSignal signal;
    };
    // In the cursor row, dropping the two moves leaves `hityourlimit`, so the phrase has to match
    // without its spaces. A window title is dropped with its text, up to BEL or ESC backslash.
    // After ESC ( the next character goes too, or a stray B would stay in front of the phrase.
    const Case cases[] = {
        {"bold and reset around the words", "\x1b[1mYou've hit your limit · resets 3pm\x1b[0m", usage_limit},
        {"a subscription's weekly window", "You've hit your weekly limit · resets 10:49am (UTC)", usage_limit},
        {"cursor moves for spaces", "hit\x1b[2Cyour\x1b[1Climit", usage_limit},
        {"Claude Code's limit line", kClaudeLimit, usage_limit},
        {"Codex with a typographic apostrophe", kCodexLimit, usage_limit},
        {"login and /login", "Not logged in · Please run /login", login_failure},
        {"invalid key alone", "Invalid API key", login_failure},
        {"login wins over a limit", "hit your limit\r\nNot logged in", login_failure},
        {"window title is no output", "\x1b]0;hit your limit\x07", none},
        {"title ended by ESC backslash", "\x1b]2;hit your limit\x1b\\ok", none},
        {"charset selection drops one character", "\x1b(Bhit your limit", usage_limit},
        {"usage limit alone is not enough here", "usage limit", none},
        {"box drawing between words", "│ hit │ your │ limit │", usage_limit},
        {"trailing control sequence start", "hit your lim\x1b[", none},
        {"trailing lone escape", "hit your limit\x1b", usage_limit},
        {"nothing", "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Only one signal can come back, so a text with both phrases needs a fixed winner: a login
        // failure, even when the limit stands first.
        EXPECT_EQ(terminal_text_account_signal(c.text), c.signal);
    }
}

// The rolling tail grows chunk by chunk: every cut of the output gives no
// signal before the phrase's last letter is in, and the joined tail gives it.
TEST(AccountSignals, TerminalPhraseSplitAcrossChunksSignalsOnlyWhenWhole) {
    struct Case {
        std::string output;
        std::string last_letters;  // the phrase's end, as it stands in the output
    };
    const Case cases[] = {
        {"\x1b[2K\x1b[1m" + kClaudeLimit + "\x1b[0m\r\n", "limit"},
        {"\x1b[33m" + kCodexLimit + "\x1b[39m", "usage limit"},
        {"\x1b[1mYou've hit your 5-hour limit · resets 10:49am (UTC)\x1b[0m", "limit"},
    };
    for (const auto& c : cases) {
        // The offset just past the phrase. In the last case "limit" starts at byte 27, so
        // `complete` is 32: a cut at 31 gives none, a cut at 32 the signal. find takes the first
        // match, so `last_letters` must not occur earlier in the output.
        const auto complete = c.output.find(c.last_letters) + c.last_letters.size();
        // The upper bound is inclusive, so the cuts run from an empty first chunk to an empty
        // second one; substr at exactly size() is valid and gives "".
        for (std::size_t cut = 0; cut <= c.output.size(); ++cut) {
            SCOPED_TRACE(cut);
            const std::string first = c.output.substr(0, cut);
            EXPECT_EQ(terminal_text_account_signal(first),
                      cut >= complete ? TerminalSignal::usage_limit : TerminalSignal::none);
            EXPECT_EQ(terminal_text_account_signal(first + c.output.substr(cut)), TerminalSignal::usage_limit);
        }
    }
}

}  // namespace
}  // namespace kestrova::accounts
