/*
 * Finds lost-login and usage-limit phrases in text by plain substring search, along two paths.
 * Plain replies are only lower-cased and compared with phrases that keep their spaces. Raw
 * terminal output first loses its escape sequences and everything that is not a letter or digit,
 * so colours, line wraps and box drawing cannot split a phrase. The two paths need separate
 * tables, because a phrase with a space can never match squashed text.
 */
#include "accounts/account_signals.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "app/tool_programs.hpp"
#include "base/unicode_case.hpp"

namespace kestrova::accounts {

namespace {

// Entries must be lower-case, since the text is lower-cased before the search and the phrases are
// not.
constexpr std::array<std::string_view, 9> kAuthFailurePhrases{
    "not logged in",           "please run /login",    "run /login",       "codex login",         "invalid api key",
    "oauth token has expired", "authentication_error", "401 unauthorized", "invalid bearer token"};

// Claude Code names the window of a subscription's limit it hit.
constexpr std::array<std::string_view, 13> kUsageLimitPhrases{
    "usage limit",          "hit your limit",        "limit reached",         "rate limit",
    "rate_limit",           "usagelimitexceeded",    "limite de uso",         "quota exceeded",
    "out of extra usage",   "hit your 5-hour limit", "hit your weekly limit", "hit your opus limit",
    "hit your sonnet limit"};

// Written as squashed() leaves text: lower-case, with no spaces or punctuation. An entry in any
// other form would never match.
constexpr std::array<std::string_view, 4> kTerminalLoginPhrases{"notloggedin", "pleaserunlogin", "invalidapikey",
                                                                "oauthtokenhasexpired"};
// "hit your 5-hour limit" reaches this table as "hityour5hourlimit". A bare "rate limit" matches
// only in the plain-text table.
constexpr std::array<std::string_view, 8> kTerminalUsagePhrases{
    "hityourlimit",      "hityourusagelimit",  "usagelimitreached", "outofextrausage",
    "hityour5hourlimit", "hityourweeklylimit", "hityouropuslimit",  "hityoursonnetlimit"};

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
    return std::ranges::any_of(phrases, [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// The characters outside escape sequences, in order.
std::u32string without_escapes(std::u32string_view text) {
    std::u32string kept;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (text[i] != kEsc) {
            kept.push_back(text[i++]);
            continue;
        }
        // A lone ESC at the very end is a sequence cut off by the end of the text; it is dropped.
        if (i + 1 == n) break;
        const char32_t kind = text[i + 1];
        i += 2;
        // A control sequence runs to its first character in 0x40–0x7E. In ESC [ 3 1 m the digits
        // lie below that range and "m" (0x6D) ends it, so none of the five is kept.
        if (kind == U'[') {
            while (i < n && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
            // Steps over the final character; a sequence cut off by the end has none, and i is
            // already n.
            if (i < n) ++i;
        } else if (kind == U']' || kind == U'P' || kind == U'^' || kind == U'_') {
            while (i < n && text[i] != kBel && !(text[i] == kEsc && i + 1 < n && text[i + 1] == U'\\')) ++i;
            // These strings end with BEL, one character, or with ESC and a backslash, two.
            if (i < n) i += text[i] == kBel ? 1 : 2;
        } else if (kind == U'#' || kind == U'%' || kind == U'(' || kind == U')') {
            // These kinds carry one more character, as in ESC ( B; left in, the "B" would join the
            // neighbouring letters.
            if (i < n) ++i;
        }
    }
    return kept;
}

std::string squashed(std::string_view text) {
    // Escapes must go before the filter: it would drop ESC and "[" but keep the "1m" of ESC [ 1 m,
    // turning "not logged" into "not1mlogged".
    std::u32string letters = without_escapes(unicode_code_points(text));
    std::erase_if(letters, [](char32_t c) { return !unicode_is_alphanumeric(c); });
    return unicode_lower(unicode_to_utf8(letters));
}

}  // namespace

bool is_auth_failure_text(std::string_view text) { return contains_any(unicode_lower(text), kAuthFailurePhrases); }

std::string login_required_text(std::string_view tool) {
    constexpr std::string_view kWhere = " a uma conta. Entre em Configurações › Contas e tente de novo.";
    const std::string_view label = app::tool_label(tool);
    // A label equal to the tool's own name gives no display name, so the sentence speaks of the
    // tool in general.
    if (label == tool) return "A ferramenta não está conectada" + std::string(kWhere);
    return "O " + std::string(label) + " não está conectado" + std::string(kWhere);
}

bool is_usage_limit_text(std::string_view text) {
    // This test must come before the table, because the excluded words themselves contain the
    // phrase "usage limit".
    const std::string lower = unicode_lower(text);
    // Claude Code's words for a throttle of the service itself, which another account would meet too.
    if (lower.find("(not your usage limit)") != std::string::npos) return false;
    return contains_any(lower, kUsageLimitPhrases);
}

TerminalSignal terminal_text_account_signal(std::string_view text) {
    const std::string letters = squashed(text);
    if (contains_any(letters, kTerminalLoginPhrases)) return TerminalSignal::login_failure;
    if (contains_any(letters, kTerminalUsagePhrases)) return TerminalSignal::usage_limit;
    return TerminalSignal::none;
}

}  // namespace kestrova::accounts
