#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/vault.hpp"
#include "records/accounts.hpp"

// The user's OpenAI-compatible providers: ai-providers.json in the application
// data folder, and one vault entry per key ("ai-provider:{id}"). A stored key
// belongs to the base URL it was saved with.
namespace kestrova::accounts {

// Where the store keeps its file and keys; tests give their own.
struct ProviderStore {
    std::filesystem::path file;
    platform::Vault* vault;
};

// <application data folder>/ai-providers.json with the system vault; throws
// DataFolderError when there is no home.
ProviderStore default_provider_store();

// Trims every member, drops the base URL's trailing slashes, and gives an empty
// id a fresh UUID.
records::Provider provider_normalise(const records::ProviderInput& input);

// Name and model required, then provider_base_url_check. Throws ProviderError.
void provider_validate(const records::Provider& provider, bool has_key);
void provider_base_url_check(const records::Provider& provider, bool has_key);

// Empty when the file is missing; throws ProviderError (invalid list) or
// std::system_error (the system's text).
std::vector<records::Provider> ai_providers_load(const ProviderStore& store);
void ai_providers_write(const ProviderStore& store, const std::vector<records::Provider>& providers);

// nullopt when the vault has no key for the id (or, with no keyring running,
// the private file has none). Throws ProviderError when the vault cannot tell.
std::optional<std::string> ai_provider_key_read(const ProviderStore& store, const std::string& id);
// An empty key deletes the entry.
void ai_provider_key_store(const ProviderStore& store, const std::string& id, const std::string& key);

records::ProviderListing ai_provider_with_key_flag(const ProviderStore& store, const records::Provider& provider);

// The stored key of the provider, only when the file holds its id with this
// very base URL: a key never follows a base URL it was not saved with.
std::optional<std::string> ai_provider_bound_key(const ProviderStore& store, const records::Provider& provider);

std::vector<records::ProviderListing> ai_providers_list(const ProviderStore& store);
records::ProviderListing ai_provider_save(const ProviderStore& store, const records::ProviderInput& input,
                                          const std::optional<std::string>& key);
void ai_provider_delete(const ProviderStore& store, const std::string& id);

struct ResolvedProvider {
    records::Provider provider;
    std::optional<std::string> key;
};
ResolvedProvider ai_provider_resolve(const ProviderStore& store, const std::string& id);

}  // namespace kestrova::accounts
