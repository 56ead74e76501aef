#pragma once

#include <optional>
#include <string>
#include <vector>

#include "accounts/account_state.hpp"
#include "records/accounts.hpp"

// Which account of an instance's pool to run on.
namespace kestrova::accounts {

// Whether a pool entry may be chosen: its folder is not empty, differs (byte
// for byte) from the current one when there is one, and is not known to have
// lost its login. Creates the folder's table entry when missing.
bool pool_account_is_candidate(const std::optional<std::string>& current, const std::string& dir,
                               AccountStates& states = account_states());

// A first choice (no current folder) or a rotation away from `current`. A
// first choice falls back on the pool's first account; a rotation answers
// only an account that is neither the current one, nor without login, nor
// exhausted.
std::optional<records::PoolAccount> pool_account_pick(const std::vector<records::PoolAccount>& pool,
                                                      const std::optional<std::string>& current = std::nullopt,
                                                      AccountStates& states = account_states());

// The account of the pool a first choice takes among those with a login:
// where the state table does not know, the tool is asked (and the table
// learns its answer). None when no account of the pool has one.
std::optional<records::PoolAccount> pool_account_logged_in(const std::string& tool,
                                                           std::vector<records::PoolAccount> pool);

// Asks the tool whether a problem seen in a terminal is real: with
// `check_login`, whether the folder's login is gone (a failed status reading
// confirms nothing); otherwise whether the account is exhausted after a fresh
// usage reading. Never fails.
bool account_check(bool check_login, const std::string& tool, const std::string& dir);

}  // namespace kestrova::accounts
