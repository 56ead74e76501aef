#pragma once

#include "app/app_handle.hpp"
#include "platform/vault.hpp"

namespace kestrova::storage {

class WorkspaceStore;

// From now on the page hears "kestrova-secrets" {"file": path or null} each
// time the vault starts or stops keeping secrets in its private file, as the
// load and save answers name it.
void secrets_file_events(const app::AppHandle& app, platform::Vault& vault);

// From now on every page hears "kestrova-keyring" {"answers": true} each time
// the system keyring answers again after a question to it went unanswered:
// the cards' secrets that waited on it may be read now.
void keyring_answer_events(const app::AppHandle& app, platform::Vault& vault);

// From now on every page hears "kestrova-card-secrets" {"cards", "reason"?}
// after each vault step of the store: the cards whose secrets the vault has
// not taken yet (see card_secrets_keep). Set before the store's path.
void card_secrets_events(const app::AppHandle& app, WorkspaceStore& store);

}  // namespace kestrova::storage
