#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/vault.hpp"
#include "records/accounts.hpp"

// The API keys OpenCode sessions get: each key in the vault
// ("opencode-provider:{id}"), the ids and names in opencode-keys.json of the
// local data folder.
namespace kestrova::accounts {

struct OpenCodeKeyStore {
    std::filesystem::path file;
    platform::Vault* vault;
};

// <local data folder>/opencode-keys.json with the system vault; throws
// DataFolderError when there is no home.
OpenCodeKeyStore default_opencode_key_store();

// The listed providers; any failure gives the empty list.
std::vector<records::KeyedProvider> opencode_keys_list(const OpenCodeKeyStore& store);

// Both return the new list. Only a missing index counts as empty: an invalid or
// unreadable one fails them before the vault is touched. Throw ProviderError
// or std::system_error (the index write).
std::vector<records::KeyedProvider> opencode_key_save(const OpenCodeKeyStore& store, const std::string& id,
                                                      const std::string& name, const std::string& key);
std::vector<records::KeyedProvider> opencode_key_delete(const OpenCodeKeyStore& store, const std::string& id);

// Provider id -> key, for every listed id whose key the vault gives.
nlohmann::json opencode_keys_env(const OpenCodeKeyStore& store);

}  // namespace kestrova::accounts
