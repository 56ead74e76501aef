#include <nlohmann/json.hpp>

#include "base/compact_json.hpp"
#include "platform/vault.hpp"
#include "storage/atomic_write.hpp"
#include "storage/card_secrets.hpp"
#include "storage/file_bytes.hpp"
#include "storage/workspace_file.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"

// Keeping the vault in line with the workspaces files.
namespace kestrova::storage {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kService(platform::kVaultService);

// The stored files: the main file, its backup and the history copies.
std::vector<fs::path> stored_files(const fs::path& main) {
    std::vector<fs::path> files{main, workspace_backup_path(main)};
    const fs::path dir = workspace_history_dir(main);
    for (const auto& copy : workspace_history_ids(dir)) files.push_back(dir / copy.name);
    return files;
}

// Moves the secrets an earlier build left in a stored file to the vault
// (where it has none for that card) and rewrites the file blank. Its entry
// names, or nothing when that could not be done.
std::optional<std::set<std::string>> blank_stored_file(const fs::path& file, CardSecretState& state,
                                                       platform::Vault& vault) {
    WorkspaceFileRead read = workspace_file_read(file);
    if (!read.valid()) return std::set<std::string>{};
    const CardSecrets secrets = card_secrets_take(read.snapshot);
    bool found = false;
    try {
        for (const auto& [name, fields] : secrets) {
            if (!card_secret_present(fields)) continue;
            found = true;
            if (vault.read(kService, name)) continue;
            const std::string text = fields.dump();
            vault.write(kService, name, text);
            state.known[name] = text;
            state.unread.erase(name);
        }
        if (found) workspace_atomic_write(file, compact_json(read.snapshot));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return card_secret_names(read.snapshot);
}

}  // namespace

bool card_secrets_out_of_reach(platform::Vault& vault) {
    try {
        return vault.locked();
    } catch (const platform::VaultError&) {
        return true;
    }
}

namespace {

constexpr const char* kKeyringLocked =
    "o chaveiro do sistema continua bloqueado; desbloqueie-o para que sejam guardados no próximo salvamento";

// The page's fields of an entry it may lack some of, with what the vault
// holds in those it left blank.
json with_held_fields(const json& fields, const std::string& name, platform::Vault& vault) {
    json merged = fields;
    const auto stored = vault.read(kService, name);
    if (!stored) return merged;
    const json held = json::parse(*stored, nullptr, false);
    if (!held.is_object()) return merged;
    for (const auto& [key, value] : held.items()) {
        const auto mine = merged.find(key);
        if (mine == merged.end() || !mine->is_string() || mine->get_ref<const std::string&>().empty())
            merged[key] = value;
    }
    return merged;
}

}  // namespace

std::optional<std::string> card_secrets_store(CardSecretState& state, const CardSecrets& secrets,
                                              platform::Vault& vault) {
    std::optional<std::string> failure;
    std::optional<bool> out_of_reach;  // asked once a save at most
    // A locked keyring asks to unlock at each use: once the user dismissed
    // that for one change of this save, the others are refused with it.
    bool dismissed = false;
    for (const auto& [name, fields] : secrets) {
        const bool present = card_secret_present(fields);
        const bool unread = state.unread.contains(name);
        if (!present && unread) continue;
        const std::string text = present ? fields.dump() : std::string();
        const auto known = state.known.find(name);
        if (!unread && known != state.known.end() && known->second == text) continue;
        if (dismissed) {
            state.refused[name] = text;
            continue;
        }
        // The user dismissed the unlock prompt for this very change: every
        // later save must not ask again until the keyring is unlocked.
        if (const auto refused = state.refused.find(name); refused != state.refused.end() && refused->second == text) {
            if (!out_of_reach) out_of_reach = card_secrets_out_of_reach(vault);
            if (*out_of_reach) {
                if (!failure) failure = kKeyringLocked;
                continue;
            }
        }
        try {
            if (present) {
                const json merged = unread ? with_held_fields(fields, name, vault) : fields;
                const std::string stored = merged.dump();
                if (known == state.known.end() || known->second != stored) vault.write(kService, name, stored);
                state.known[name] = stored;
                if (merged == fields) state.unread.erase(name);
            } else {
                vault.remove(kService, name);
                state.known[name] = text;
            }
            state.refused.erase(name);
        } catch (const platform::VaultLocked& e) {
            state.refused[name] = text;
            dismissed = true;
            if (!failure) failure = e.what();
        } catch (const platform::VaultError& e) {
            if (!failure) failure = e.what();
        }
    }
    return failure;
}

void card_secrets_settle(CardSecretState& state, const fs::path& main, platform::Vault& vault) noexcept {
    try {
        if (card_secrets_out_of_reach(vault)) return;
        const std::vector<fs::path> files = stored_files(main);
        if (!state.named) state.named.emplace();
        auto& named = *state.named;
        std::set<std::string> present;
        for (const auto& file : files)
            if (path_present(file)) present.insert(file.string());
        std::erase_if(named, [&](const auto& item) { return !present.contains(item.first); });

        bool complete = true;
        for (const auto& file : present) {
            if (named.contains(file)) continue;
            if (auto names = blank_stored_file(file, state, vault))
                named[file] = std::move(*names);
            else
                complete = false;
        }
        if (!complete) return;  // a file still unread may name any card

        std::set<std::string> now;
        for (const auto& [file, names] : named) now.insert(names.begin(), names.end());
        for (const auto& name : state.previous)
            if (!now.contains(name)) state.gone.insert(name);
        std::erase_if(state.gone, [&](const std::string& name) { return now.contains(name); });
        for (auto it = state.gone.begin(); it != state.gone.end();) {
            try {
                vault.remove(kService, *it);
                state.known.erase(*it);
                it = state.gone.erase(it);
            } catch (const platform::VaultError&) {
                ++it;
            }
        }
        state.previous = std::move(now);
    } catch (...) {
        // what could not be settled now is settled by a later save
    }
}

}  // namespace kestrova::storage
