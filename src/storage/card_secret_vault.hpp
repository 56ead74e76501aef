#pragma once

#include <chrono>

#include <nlohmann/json_fwd.hpp>

#include "platform/vault.hpp"

namespace kestrova::storage {

class WorkspaceStore;

// The store's vault step, after a save has landed: brings the vault in line
// with the cards' secrets of the last save that landed (card_secrets_store),
// then, but for a caller that must answer at once (see
// platform::VaultNoWait), settles the entries the stored files name. It runs outside the
// store's locks, one step at a time: a step that finds another under way
// (perhaps waiting on the keyring's unlock prompt) asks nothing and leaves
// its changes to that one, which takes them before it ends without asking
// again. `retry`: the changes a locked keyring refused are asked for once
// more. Answers {"cards": [{workspace, list, card}] whose secrets the vault
// has not taken, "reason": why, when some, "read": [{workspace, list, card}]
// not read before whose secrets the vault now holds whole, when some}; the
// store's secrets listener hears the same after each step.
// `retry` also asks the system keyring once even within the quiet after it
// did not answer.
nlohmann::json card_secrets_keep(WorkspaceStore& store, bool retry = false);

// The exit's share for the cards' secrets: a keyring that answers takes
// them well within it, and one that does not holds the exit no longer.
inline constexpr std::chrono::milliseconds kSecretsExitShare{500};

// For the program's end: the keyring's calls under way get the exit's share
// to end, and while the hold it answers lives no later call waits on the
// keyring (see Vault::stop); every change of a landed save that the vault
// has not taken by then, a step's under way or not, waits in the private
// file for the next start that reaches the keyring; so does that of every
// later step, which asks the keyring nothing.
platform::VaultHold card_secrets_close(WorkspaceStore& store);

}  // namespace kestrova::storage
