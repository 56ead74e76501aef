/*
 * Keeps provider keys in two places that belong together: the secret in the vault, the id and
 * display name in a JSON index file. Saving and deleting read the index first, then change the
 * vault, then write the index and return the new list. Collecting the keys for a session starts
 * from the listed ids and asks the vault for each, so a key without an index entry is not found.
 */
#include "accounts/opencode_keys.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "accounts/provider_error.hpp"
#include "base/record/record_io.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"

namespace kestrova::accounts {

namespace {

using records::KeyedProvider;

constexpr std::size_t kMaxId = 64;
constexpr std::size_t kMaxKeyBytes = 4096;
constexpr std::size_t kMaxName = 80;

// The id becomes part of the vault entry's name. It may hold only lower-case ASCII letters, digits
// and three signs: "my-ai.2" passes, "My AI" does not.
bool id_valid(std::string_view id) {
    if (id.empty() || id.size() > kMaxId) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

bool key_valid(std::string_view key) {
    // The limit counts bytes, not characters.
    if (key.empty() || key.size() > kMaxKeyBytes || !utf8_valid(key)) return false;
    const auto characters = unicode_code_points(key);
    return std::none_of(characters.begin(), characters.end(),
                        [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

std::string name_cut(std::string_view name) {
    // Cuts by code points, so no character's bytes are split: 100 times "é" becomes 80 of them,
    // which is 160 bytes.
    auto characters = unicode_code_points(unicode_trim(name));
    if (characters.size() > kMaxName) characters.resize(kMaxName);
    return unicode_to_utf8(characters);
}

platform::VaultEntry key_entry(const OpenCodeKeyStore& store, const std::string& id) {
    try {
        return platform::vault_entry_migrated(platform::kVaultService, "opencode-provider:" + id, *store.vault);
    } catch (const platform::VaultError& error) {
        throw ProviderError(std::string("Cofre de credenciais indisponível: ") + error.what());
    }
}

// The index as saved; only a missing file is empty.
std::vector<KeyedProvider> index_read(const OpenCodeKeyStore& store) {
    // A standard exception from reading or parsing becomes a ProviderError; opencode_keys_list
    // relies on this, as it catches nothing else.
    try {
        const auto text = platform::private_file_read(store.file, platform::kSettingsFileMaxBytes);
        if (!text) return {};
        return records::from_json_text<std::vector<KeyedProvider>>(*text);
    } catch (const std::exception& error) {
        throw ProviderError(std::string("Lista de keys do OpenCode inválida: ") + error.what());
    }
}

void index_write(const OpenCodeKeyStore& store, const std::vector<KeyedProvider>& list) {
    std::string text;
    records::write_json_pretty(text, list);
    platform::private_file_write(store.file, text);
}

}  // namespace

OpenCodeKeyStore default_opencode_key_store() {
    return {platform::local_data_dir() / "opencode-keys.json", &platform::system_vault()};
}

std::vector<KeyedProvider> opencode_keys_list(const OpenCodeKeyStore& store) {
    try {
        return index_read(store);
    } catch (const ProviderError&) {
        return {};
    }
}

std::vector<KeyedProvider> opencode_key_save(const OpenCodeKeyStore& store, const std::string& id,
                                             const std::string& name, const std::string& key) {
    // Trimmed before the check, so a line break at the end of a pasted key is dropped, while one
    // inside it still fails as a control character.
    const std::string trimmed(unicode_trim(key));
    if (!id_valid(id) || !key_valid(trimmed)) throw ProviderError("Provedor ou key inválidos.");
    auto list = index_read(store);
    const auto entry = key_entry(store, id);
    // The vault goes first: if it refuses the key, the index file is left as it was.
    try {
        entry.write(trimmed);
    } catch (const platform::VaultError& error) {
        throw ProviderError(std::string("Não foi possível guardar a key no cofre: ") + error.what());
    }
    // Saving a known id replaces its entry, so the id is listed once, with the newest name.
    std::erase_if(list, [&](const KeyedProvider& p) { return p.id == id; });
    list.push_back({id, name_cut(name)});
    // Comparing lower-cased names puts "Alpha" before "beta". Among equal names the saved entry
    // comes last, because it was appended and the sort is stable.
    std::stable_sort(list.begin(), list.end(), [](const KeyedProvider& a, const KeyedProvider& b) {
        return unicode_lower(a.name) < unicode_lower(b.name);
    });
    index_write(store, list);
    return list;
}

std::vector<KeyedProvider> opencode_key_delete(const OpenCodeKeyStore& store, const std::string& id) {
    auto list = index_read(store);
    const auto entry = key_entry(store, id);
    // If the vault fails, the id stays listed and the deletion can be tried again.
    try {
        entry.remove();
    } catch (const platform::VaultError& error) {
        throw ProviderError(std::string("Não foi possível apagar a key do cofre: ") + error.what());
    }
    std::erase_if(list, [&](const KeyedProvider& p) { return p.id == id; });
    index_write(store, list);
    return list;
}

nlohmann::json opencode_keys_env(const OpenCodeKeyStore& store) {
    auto keys = nlohmann::json::object();
    for (const auto& provider : opencode_keys_list(store)) {
        // The try sits inside the loop, so one failing entry does not cost the others.
        try {
            if (auto key = key_entry(store, provider.id).read()) keys[provider.id] = std::move(*key);
        } catch (const std::exception&) {
            // A key the vault cannot give is left out.
        }
    }
    return keys;
}

}  // namespace kestrova::accounts
