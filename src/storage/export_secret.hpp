#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/vault.hpp"

// The installation secret that keys the workspace export files: 32 random
// bytes, kept as 64 hexadecimal digits in the credential vault under the
// program's service name and the account below. Another computer opens a
// file only once the same secret is in its vault.
namespace kestrova::storage {

inline constexpr std::string_view EXPORT_SECRET_ACCOUNT = "workspace-export-key";

// The secret, created and stored on first use. Throws StorageError when the
// vault cannot be used or the random source fails. The vault may block: never
// call this on the window's thread.
std::string export_secret_get_or_create(platform::Vault& vault);

// The stored secret, or nullopt when there is none (nothing is created).
// Throws StorageError when the vault cannot be used.
std::optional<std::string> export_secret_existing(platform::Vault& vault);

}  // namespace kestrova::storage
