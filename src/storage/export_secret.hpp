#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/vault.hpp"

// The installation secrets that key the workspace export files: 32 random
// bytes each, kept as 64 hexadecimal digits in the credential vault under the
// program's service name. Exports use the one under the account below; every
// secret the installation ever held is also kept under "<account>:<kid>" (its
// kid, see export_kid), never replaced, so every file it exported imports.
// Another computer opens a file once the same secret is in its vault under
// either name.
namespace kestrova::storage {

inline constexpr std::string_view EXPORT_SECRET_ACCOUNT = "workspace-export-key";

// "workspace-export-key:<kid>".
std::string export_secret_account(std::string_view kid);

// When the key the private file kept while the keyring was away meets the
// keyring's own, the keyring's stays in use and the file's joins the
// keyring under its kid.
void export_secret_keep_aside(platform::Vault& vault);

// The secret exports use, created and stored on first use; each copy the
// vault holds is kept under its kid too. Throws StorageError when the vault
// cannot be used or the random source fails. The vault may block: never call
// this on the window's thread.
std::string export_secret_get_or_create(platform::Vault& vault);

// The secret held under either name whose kid is `kid`, or nullopt when the
// installation holds none (nothing is created). Throws StorageError when the
// vault cannot be used.
std::optional<std::string> export_secret_for(platform::Vault& vault, std::string_view kid);

}  // namespace kestrova::storage
