/*
 * Chooses the pool account to run on and checks reported account problems. Picking filters the
 * pool by the state table and sorts what remains by rank key. The search for a logged-in account
 * repeats that pick on a shrinking copy of the pool, asking the tool only where the table has no
 * answer.
 */
#include "accounts/account_pool.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "accounts/account_status.hpp"
#include "accounts/account_usage.hpp"
#include "base/user_error.hpp"

namespace kestrova::accounts {

bool pool_account_is_candidate(const std::optional<std::string>& current, const std::string& dir,
                               AccountStates& states) {
    if (dir.empty() || (current && dir == *current)) return false;
    // An unknown login state still qualifies; only a known loss rules the account out.
    return states.login(dir) != LoginState::no;
}

std::optional<records::PoolAccount> pool_account_pick(const std::vector<records::PoolAccount>& pool,
                                                      const std::optional<std::string>& current,
                                                      AccountStates& states) {
    std::vector<std::pair<RankKey, const records::PoolAccount*>> candidates;
    for (const auto& account : pool) {
        if (!pool_account_is_candidate(current, account.dir, states)) continue;
        // Only a rotation skips exhausted accounts. In a first choice they stay in, and the rank
        // key alone decides their place.
        if (current && states.is_exhausted(account.dir)) continue;
        candidates.emplace_back(RankKey{}, &account);
    }
    // One key per candidate: keys that other threads move during the sort
    // would break the comparison's ordering.
    for (auto& [key, account] : candidates) key = states.rank_key(account->dir);
    // The lowest key wins, and the stable sort keeps the pool's order among equal keys.
    std::ranges::stable_sort(candidates, {}, [](const auto& c) { return c.first; });
    if (!candidates.empty()) return *candidates.front().second;
    if (!current && !pool.empty()) return pool.front();
    return std::nullopt;
}

std::optional<records::PoolAccount> pool_account_logged_in(const std::string& tool,
                                                           std::vector<records::PoolAccount> pool) {
    AccountStates& states = account_states();
    while (auto pick = pool_account_pick(pool, std::nullopt, states)) {
        // A first choice falls back on the pool's first account, with or without a login.
        if (!pool_account_is_candidate(std::nullopt, pick->dir, states)) return std::nullopt;
        if (states.login(pick->dir) == LoginState::yes) return pick;
        bool logged_in = false;
        try {
            logged_in = account_status_read(tool, pick->dir)["loggedIn"] == true;
        } catch (const UserError&) {
        }
        if (logged_in) return pick;
        // Each round either returns or removes the pick, duplicates of its folder included, so the
        // loop ends. The pick is a copy, so its folder stays valid while the pool's elements move.
        std::erase_if(pool, [&](const records::PoolAccount& account) { return account.dir == pick->dir; });
    }
    return std::nullopt;
}

bool account_check(bool check_login, const std::string& tool, const std::string& dir) {
    if (check_login) {
        try {
            const auto status = account_status_read(tool, dir);
            return status["loggedIn"] == false;
        } catch (const std::exception&) {
            return false;
        }
    }
    // A failed reading is ignored, and the answer then rests on the state already recorded.
    try {
        account_usage_read(tool, dir);
    } catch (const std::exception&) {
    }
    return account_is_exhausted(dir);
}

}  // namespace kestrova::accounts
