/*
 * Keeps one entry per account folder and answers from it whether the account is exhausted and how
 * it ranks against others. Reports of limits, logins and usage readings write the entry; the
 * ranking, label and blocked queries read it, with a single mutex around each access. Two facts
 * can exhaust an account: a peak at or over the threshold, and a timed hold after a reported
 * limit. They are cleared separately, so an account can stay exhausted after its hold has run out.
 */
#include "accounts/account_state.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/unix_time.hpp"
#include "base/utf8.hpp"

namespace kestrova::accounts {

namespace {

// The highest numeric usedPercent of the reading's windows.
std::optional<double> reading_peak(const nlohmann::json& limits) {
    const auto windows = limits.find("windows");
    // A reading without a window list gives no peak, which callers treat differently from a peak
    // of 0.
    if (windows == limits.end() || !windows->is_array()) return std::nullopt;
    std::optional<double> peak;
    for (const auto& window : *windows) {
        if (!window.is_object()) continue;
        const auto used = window.find("usedPercent");
        if (used == window.end() || !used->is_number()) continue;
        const double value = used->get<double>();
        // Windows at 40 and 72 give 72: the fullest window decides.
        if (!peak || value > *peak) peak = value;
    }
    return peak;
}

}  // namespace

AccountStates::AccountStates(Clock clock) : clock_(std::move(clock)) {}

void AccountStates::mark_no_login(const std::string& dir) {
    if (dir.empty()) return;
    with_entry(dir, [](AccountState& s) { s.login = LoginState::no; });
}

void AccountStates::mark_limited(const std::string& dir) {
    if (dir.empty()) return;
    with_entry(dir, [this](AccountState& s) {
        // The clock runs under the table's lock here, so it must not call back into the table. A
        // limit reported at 1,000,000 ms holds until 2,800,000.
        s.limited_until = clock_() + kLimitHoldMs;
        // A peak of 40 rises to 100, while one of 120 stays. The raised peak outlasts the hold:
        // is_exhausted remains true until a reading brings a lower peak or mark_logged_out drops
        // it.
        s.peak = s.peak ? std::max(*s.peak, kLimitPeak) : kLimitPeak;
    });
}

void AccountStates::usage_store(const std::string& dir, const nlohmann::json& limits) {
    if (dir.empty() || !limits.is_object()) return;
    // Worked out before the lock is taken, so the walk through the JSON does not hold up other
    // threads.
    const auto peak = reading_peak(limits);
    with_entry(dir, [&](AccountState& s) {
        // A reading with no numeric window keeps the earlier peak but still confirms the login
        // below.
        if (peak) s.peak = peak;
        s.login = LoginState::yes;
        // A peak of 40 ends a hold at once; one of 97, or no peak at all, leaves it running.
        if (peak && *peak < kExhaustionThreshold) s.limited_until = 0;
    });
}

// Forgets the peak but leaves limited_until alone, so a hold in force still counts after a new
// login. Unlike the first three writers, this one and set_login also accept the empty folder.
void AccountStates::mark_logged_out(const std::string& dir) {
    with_entry(dir, [](AccountState& s) {
        s.login = LoginState::no;
        s.peak.reset();
    });
}

void AccountStates::set_login(const std::string& dir, bool logged_in) {
    with_entry(dir, [&](AccountState& s) { s.login = logged_in ? LoginState::yes : LoginState::no; });
}

bool AccountStates::is_exhausted(const std::string& dir) {
    if (dir.empty()) return false;
    // Both values are copied under one lock, so they belong to the same moment; the clock is read
    // after it is released.
    const auto [peak, limited_until] =
        with_entry(dir, [](AccountState& s) { return std::pair(s.peak, s.limited_until); });
    return (peak && *peak >= kExhaustionThreshold) || clock_() < limited_until;
}

RankKey AccountStates::rank_key(const std::string& dir) {
    RankKey key;
    // Each part takes the lock for itself. Calling is_exhausted or login from inside a with_entry
    // callback would lock the non-recursive mutex twice.
    key.exhausted = is_exhausted(dir);
    key.login_unconfirmed = login(dir) != LoginState::yes;
    // An account with no peak yet counts as 0, so it ranks ahead of one at 10 when the two flags
    // are equal.
    key.peak = with_entry(dir, [](AccountState& s) { return s.peak.value_or(0); });
    return key;
}

LoginState AccountStates::login(const std::string& dir) {
    return with_entry(dir, [](AccountState& s) { return s.login; });
}

// The flag covers the timed hold only: with a peak of 100 and the hold over it is false, though
// is_exhausted is still true.
std::pair<std::optional<double>, bool> AccountStates::peak_and_blocked(const std::string& dir) {
    std::lock_guard lock(mutex_);
    const AccountState& s = table_[dir];
    return {s.peak, s.limited_until > clock_()};
}

std::string AccountStates::label(const records::PoolAccount& account) {
    const std::string name = account.name.empty() ? folder_last_name(account.dir) : account.name;
    const auto peak = with_entry(account.dir, [](AccountState& s) { return s.peak; });
    if (!peak) return name;
    // nearbyint rounds a tie to the even neighbour; + 0.0 turns -0 into 0.
    return fmt::format("{} (uso {:.0f}%)", name, std::nearbyint(*peak) + 0.0);
}

AccountState AccountStates::get(const std::string& dir) {
    return with_entry(dir, [](AccountState& s) { return s; });
}

AccountStates& account_states() {
    // Never destroyed: threads of their own may still read it at exit.
    static auto* const table = new AccountStates(unix_time_ms);
    return *table;
}

void account_mark_no_login(const std::string& dir) { account_states().mark_no_login(dir); }
void account_mark_limited(const std::string& dir) { account_states().mark_limited(dir); }
void account_usage_store(const std::string& dir, const nlohmann::json& limits) {
    account_states().usage_store(dir, limits);
}
void account_mark_logged_out(const std::string& dir) { account_states().mark_logged_out(dir); }
bool account_is_exhausted(const std::string& dir) { return account_states().is_exhausted(dir); }
RankKey account_rank_key(const std::string& dir) { return account_states().rank_key(dir); }
std::string pool_account_label(const records::PoolAccount& account) { return account_states().label(account); }

std::string folder_last_name(const std::string& dir) {
    std::vector<std::string_view> parts;
    std::string_view rest(dir);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        // Empty parts come from leading, doubled or trailing slashes. "/a/b//" and "/a/b/." both
        // leave a, b and so give "b".
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // A final ".." is not resolved against the parts before it; the name is simply empty.
    if (parts.empty() || parts.back() == "..") return {};
    return utf8_lossy(parts.back());
}

}  // namespace kestrova::accounts
