#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kestrova::storage {

class WorkspaceStore;

// The store's vault step, after a save has landed: brings the vault in line
// with the cards' secrets of the last save that landed (card_secrets_store),
// then settles the entries the stored files name. It runs outside the
// store's locks, one step at a time: a step that finds another under way
// (perhaps waiting on the keyring's unlock prompt) asks nothing and leaves
// its changes to that one, which takes them before it ends without asking
// again. `retry`: the changes a locked keyring refused are asked for once
// more. Answers {"cards": [{workspace, list, card}] whose secrets the vault
// has not taken, "reason": why, when some}; the store's secrets listener
// hears the same after each step.
nlohmann::json card_secrets_keep(WorkspaceStore& store, bool retry = false);

}  // namespace kestrova::storage
