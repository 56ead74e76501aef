#pragma once

#include "app/app_handle.hpp"
#include "platform/vault.hpp"

namespace kestrova::storage {

// From now on the page hears "kestrova-secrets" {"file": path or null} each
// time the vault starts or stops keeping secrets in its private file, as the
// load and save answers name it.
void secrets_file_events(const app::AppHandle& app, platform::Vault& vault);

}  // namespace kestrova::storage
