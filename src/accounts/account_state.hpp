#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "records/accounts.hpp"

// What the program learned about each account folder while it runs: login,
// peak usage and a recent usage limit. Kept in memory only.
namespace kestrova::accounts {

enum class LoginState { unknown, no, yes };

struct AccountState {
    LoginState login = LoginState::unknown;
    std::optional<double> peak;       // percent
    std::uint64_t limited_until = 0;  // ms since the epoch; 0: never limited
};

// Smaller is better: not exhausted first, then a confirmed login, then the
// lower peak (IEEE total order).
struct RankKey {
    bool exhausted = false;
    bool login_unconfirmed = true;
    double peak = 0;

    friend std::strong_ordering operator<=>(const RankKey& a, const RankKey& b) {
        if (auto c = a.exhausted <=> b.exhausted; c != 0) return c;
        if (auto c = a.login_unconfirmed <=> b.login_unconfirmed; c != 0) return c;
        return std::strong_order(a.peak, b.peak);
    }
    friend bool operator==(const RankKey& a, const RankKey& b) { return (a <=> b) == 0; }
};

// A peak of this many percent or more leaves an account exhausted.
inline constexpr double kExhaustionThreshold = 95;
// A reported usage limit leaves at least this peak.
inline constexpr double kLimitPeak = 100;
// How long a reported usage limit holds an account back.
inline constexpr std::uint64_t kLimitHoldMs = 1'800'000;

// The account state table. Thread-safe; its lock is held only for a few field
// accesses, never with another lock, so callers may hold their own. Every
// look-up creates the folder's entry when missing (except where a method says
// it returns first).
class AccountStates {
public:
    using Clock = std::function<std::uint64_t()>;  // ms since the epoch

    explicit AccountStates(Clock clock);

    // Nothing for the empty folder.
    void mark_no_login(const std::string& dir);
    void mark_limited(const std::string& dir);
    // `limits` is a reading's "limits" member; only its windows' usedPercent
    // count. Nothing for the empty folder or limits that are not an object.
    void usage_store(const std::string& dir, const nlohmann::json& limits);
    void mark_logged_out(const std::string& dir);
    // The answer of a status reading.
    void set_login(const std::string& dir, bool logged_in);

    // False for the empty folder, without looking.
    bool is_exhausted(const std::string& dir);
    RankKey rank_key(const std::string& dir);
    LoginState login(const std::string& dir);
    // The peak, and whether the limit still holds now.
    std::pair<std::optional<double>, bool> peak_and_blocked(const std::string& dir);
    // "Name (uso 87%)", the name alone without a peak.
    std::string label(const records::PoolAccount& account);

    AccountState get(const std::string& dir);

private:
    template <class F>
    auto with_entry(const std::string& dir, F&& f) {
        std::lock_guard lock(mutex_);
        return f(table_[dir]);
    }

    Clock clock_;
    std::mutex mutex_;
    std::map<std::string, AccountState> table_;
};

// The process-wide table, on the system clock.
AccountStates& account_states();

// The process-wide table's operations under the names the other subsystems use.
void account_mark_no_login(const std::string& dir);
void account_mark_limited(const std::string& dir);
void account_usage_store(const std::string& dir, const nlohmann::json& limits);
void account_mark_logged_out(const std::string& dir);
bool account_is_exhausted(const std::string& dir);
RankKey account_rank_key(const std::string& dir);
std::string pool_account_label(const records::PoolAccount& account);

// The last component of a folder path, trailing separators ignored; empty
// when there is none ("/", a path ending in "..").
std::string folder_last_name(const std::string& dir);

}  // namespace kestrova::accounts
