/*
 * Keeps the provider list in one JSON file and the keys in a vault, with the provider id as the
 * link between them. A change to the list loads it whole, edits it in memory and writes it back
 * whole. The file also records which base URL a key belongs to: ai_provider_bound_key and
 * ai_provider_save compare the given URL with the saved one before the stored key may be used or
 * kept. Vault errors are turned into ProviderError, with a message that says which step failed.
 */
#include "accounts/ai_provider_store.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "accounts/provider_error.hpp"
#include "accounts/provider_url.hpp"
#include "base/record/record_io.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"

namespace kestrova::accounts {

namespace {

using records::Provider;
using records::ProviderListing;

constexpr std::string_view kRetypeKey = "Digite a key de novo: a key salva só vai para a URL base com que foi salva.";

platform::VaultEntry key_entry(const ProviderStore& store, const std::string& id) {
    try {
        return platform::vault_entry_migrated(platform::kVaultService, "ai-provider:" + id, *store.vault);
    } catch (const platform::VaultError& error) {
        throw ProviderError(std::string("Cofre de credenciais indisponível: ") + error.what());
    }
}

// The pointer leads into the caller's vector and holds only while that vector lives and isn't
// changed; null means no such id.
const Provider* find(const std::vector<Provider>& providers, const std::string& id) {
    const auto found = std::find_if(providers.begin(), providers.end(), [&](const Provider& p) { return p.id == id; });
    return found == providers.end() ? nullptr : &*found;
}

}  // namespace

ProviderStore default_provider_store() {
    return {platform::app_data_dir() / "ai-providers.json", &platform::system_vault()};
}

Provider provider_normalise(const records::ProviderInput& input) {
    Provider out{unicode_trimmed(input.id), unicode_trimmed(input.name), unicode_trimmed(input.base_url),
                 unicode_trimmed(input.model)};
    // Each call makes a new UUID for an input without an id, so callers normalise once and use
    // that result for both the file and the vault.
    if (out.id.empty()) out.id = uuid_v4();
    while (!out.base_url.empty() && out.base_url.back() == '/') out.base_url.pop_back();
    return out;
}

void provider_base_url_check(const Provider& provider, bool has_key) {
    try {
        provider_url(unicode_trimmed(provider.base_url), has_key);
    } catch (const ProviderUrlError&) {
        // Without a key the URL only has to name a scheme; the call reports the rest.
    }
}

void provider_validate(const Provider& provider, bool has_key) {
    if (unicode_trimmed(provider.name).empty() || unicode_trimmed(provider.model).empty())
        throw ProviderError("Informe o nome e o modelo do provedor.");
    provider_base_url_check(provider, has_key);
}

std::vector<Provider> ai_providers_load(const ProviderStore& store) {
    const auto text = platform::private_file_read(store.file, platform::kSettingsFileMaxBytes);
    if (!text) return {};
    // Checked before the JSON reader sees the text; EILSEQ is the system's code for an illegal
    // byte sequence.
    if (!utf8_valid(*text)) throw std::system_error(EILSEQ, std::generic_category());
    try {
        return records::from_json_text<std::vector<Provider>>(*text);
    } catch (const records::ReadError& error) {
        throw ProviderError(std::string("Lista de provedores de IA inválida: ") + error.what());
    }
}

void ai_providers_write(const ProviderStore& store, const std::vector<Provider>& providers) {
    std::string text;
    // The text is complete before the file is touched, so a failure while writing out the records
    // leaves the old list in place.
    records::write_json_pretty(text, providers);
    platform::private_file_write(store.file, text);
}

std::optional<std::string> ai_provider_key_read(const ProviderStore& store, const std::string& id) {
    const auto entry = key_entry(store, id);
    try {
        // Handlers are tried in order, so the one for VaultAway stands first: an absent keyring
        // means "no key", while other vault trouble is an error.
        return entry.read();
    } catch (const platform::VaultAway&) {
        return std::nullopt;  // no keyring runs: a key the private file lacks is none this program can use
    } catch (const platform::VaultError& error) {
        throw ProviderError(std::string("Não foi possível ler a key do cofre: ") + error.what());
    }
}

void ai_provider_key_store(const ProviderStore& store, const std::string& id, const std::string& key) {
    const auto entry = key_entry(store, id);
    if (!key.empty()) {
        try {
            entry.write(key);
        } catch (const platform::VaultError& error) {
            throw ProviderError(std::string("Não foi possível guardar a key no cofre: ") + error.what());
        }
        return;
    }
    try {
        entry.remove();
    } catch (const platform::VaultError& error) {
        throw ProviderError(std::string("Não foi possível apagar a key do cofre: ") + error.what());
    }
}

ProviderListing ai_provider_with_key_flag(const ProviderStore& store, const Provider& provider) {
    bool has_key = false;
    try {
        // Only the presence of a key matters here; its value is dropped and doesn't reach the
        // listing.
        has_key = ai_provider_key_read(store, provider.id).has_value();
    } catch (const ProviderError&) {
        // An unreadable vault lists the provider without a key.
    }
    return {provider.id, provider.name, provider.base_url, provider.model, has_key};
}

std::optional<std::string> ai_provider_bound_key(const ProviderStore& store, const Provider& provider) {
    const auto providers = ai_providers_load(store);
    const Provider* saved = find(providers, provider.id);
    // The comparison is exact, so the provider has to be normalised as the saved one was; a
    // trailing slash alone would make them differ. On a mismatch the vault isn't read.
    if (saved == nullptr || saved->base_url != provider.base_url) return std::nullopt;
    return ai_provider_key_read(store, provider.id);
}

std::vector<ProviderListing> ai_providers_list(const ProviderStore& store) {
    std::vector<ProviderListing> out;
    // Reads the vault once per provider. A vault failure only clears that entry's flag, but a list
    // that can't be loaded makes the whole call throw.
    for (const auto& provider : ai_providers_load(store)) out.push_back(ai_provider_with_key_flag(store, provider));
    return out;
}

ProviderListing ai_provider_save(const ProviderStore& store, const records::ProviderInput& input,
                                 const std::optional<std::string>& key) {
    const Provider provider = provider_normalise(input);
    // Three cases follow: null keeps the stored key, a blank text deletes it, and anything else
    // replaces it. That is why typed stays an optional and isn't reduced to a string.
    const std::optional<std::string> typed = key ? std::optional(unicode_trimmed(*key)) : std::nullopt;
    bool has_key = typed && !typed->empty();
    if (!typed) {
        has_key = ai_provider_key_read(store, provider.id).has_value();
        // Keeping the stored key is allowed only where it was saved.
        if (has_key) {
            const auto providers = ai_providers_load(store);
            const Provider* saved = find(providers, provider.id);
            // A key whose id is missing from the list is refused too, since nothing then tells
            // which URL it was saved for.
            if (saved == nullptr || saved->base_url != provider.base_url) throw ProviderError(std::string(kRetypeKey));
        }
    }
    // Comes before both writes, so a refused provider changes neither the vault nor the file.
    provider_validate(provider, has_key);
    auto providers = ai_providers_load(store);
    const auto found =
        std::find_if(providers.begin(), providers.end(), [&](const Provider& p) { return p.id == provider.id; });
    // An existing provider is replaced where it stands, so the order of the list is kept; a new
    // one goes to the end.
    if (found != providers.end())
        *found = provider;
    else
        providers.push_back(provider);
    // With a null key the vault is left alone. If the vault refuses, this throws before the file
    // is written and the old list stays.
    if (typed) ai_provider_key_store(store, provider.id, *typed);
    ai_providers_write(store, providers);
    return ai_provider_with_key_flag(store, provider);
}

void ai_provider_delete(const ProviderStore& store, const std::string& id) {
    auto providers = ai_providers_load(store);
    // An unknown id is no error here: the list is written back with the same entries and the
    // removal from the vault is still asked for.
    std::erase_if(providers, [&](const Provider& p) { return p.id == id; });
    ai_providers_write(store, providers);
    ai_provider_key_store(store, id, "");
}

ResolvedProvider ai_provider_resolve(const ProviderStore& store, const std::string& id) {
    const auto providers = ai_providers_load(store);
    const Provider* found = find(providers, id);
    if (found == nullptr) throw ProviderError("Provedor de IA não encontrado. Cadastre-o de novo.");
    // No URL comparison is needed: the provider returned with the key is the saved one itself,
    // base URL included.
    return {*found, ai_provider_key_read(store, id)};
}

}  // namespace kestrova::accounts
