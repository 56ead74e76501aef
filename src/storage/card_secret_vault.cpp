#include "storage/card_secret_vault.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/compact_json.hpp"
#include "base/unix_time.hpp"
#include "platform/vault.hpp"
#include "storage/atomic_write.hpp"
#include "storage/card_secrets.hpp"
#include "storage/file_bytes.hpp"
#include "storage/file_stamp.hpp"
#include "storage/workspace_file.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"

// Keeping the vault in line with the workspaces files.
namespace kestrova::storage {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kService(platform::kVaultService);

constexpr const char* kKeyringLocked = "o chaveiro do sistema continua bloqueado";
constexpr const char* kKeyringBusy =
    "o chaveiro do sistema ainda atende a um pedido anterior (talvez o pedido de senha dele esteja aberto), que os "
    "guardará também";

// The stored files: the main file, its backup and the history copies.
std::vector<fs::path> stored_files(const fs::path& main) {
    std::vector<fs::path> files{main, workspace_backup_path(main)};
    const fs::path dir = workspace_history_dir(main);
    for (const auto& copy : workspace_history_ids(dir)) files.push_back(dir / copy.name);
    return files;
}

// The fields of a card as a save has them.
std::set<std::string> card_keys(const json& fields) {
    std::set<std::string> keys;
    for (const auto& [key, value] : fields.items())
        if (value.is_string()) keys.insert(key);
    return keys;
}

// What the run holds of a card that it does not know whole, joined with the
// vault's copy; with no keyring to read it from, what the run holds, which
// the private file joins (see FallbackVault).
SecretFields with_held_fields(const CardSecretState& state, const std::string& name, platform::Vault& vault) {
    SecretFields joined = state.held.at(name);
    try {
        const auto stored = vault.read_copy(kService, name);
        SecretFields kept = secret_fields_none(0);
        if (stored) {
            kept = secret_fields_of(stored->secret, stored->written);
            const auto requests = state.requests.find(name);
            card_secret_fields_by_row(kept, requests != state.requests.end() ? &requests->second : nullptr);
        }
        secret_fields_join(joined, kept);
    } catch (const platform::VaultAway&) {
        // nothing more to be read
    }
    return joined;
}

// What the run asks of the vault for an entry of the last save: nothing
// (it knows no field of the card), its removal (it knows every field blank),
// or a copy of what it knows.
struct Wanted {
    bool anything = false;
    bool whole = false;
    bool removal = false;
    SecretText copy;
    // What a step writes: the copy, "" for the removal.
    const std::string& text() const {
        static const std::string none;
        return removal ? none : copy.text;
    }
};

// What the run holds of the entry.
const SecretFields& held_of(const CardSecretState& state, const std::string& name) {
    static const SecretFields none;
    const auto held = state.held.find(name);
    return held != state.held.end() ? held->second : none;
}

Wanted wanted_of(const CardSecretState& state, const std::string& name, const json& fields) {
    const std::set<std::string> keys = card_keys(fields);
    const SecretFields& mine = held_of(state, name);
    Wanted wanted;
    wanted.whole = mine.knows(keys);
    wanted.anything = wanted.whole || std::any_of(keys.begin(), keys.end(),
                                                  [&](const std::string& key) { return mine.find(key).has_value(); });
    wanted.removal = wanted.whole && secret_fields_all_blank(mine, keys);
    if (wanted.anything && !wanted.removal) wanted.copy = secret_fields_text(mine, &keys);
    return wanted;
}

// Whether the vault's text holds every field the run knows of the card as it knows it.
bool holds_as_wanted(const std::string& text, const CardSecretState& state, const std::string& name,
                     const json& fields) {
    const Wanted wanted = wanted_of(state, name, fields);
    if (wanted.removal || text.empty()) return wanted.removal && text.empty();
    const SecretFields stored = secret_fields_of(text, 0);
    const SecretFields& mine = held_of(state, name);
    for (const auto& key : card_keys(fields)) {
        const auto field = mine.find(key);
        if (!field) continue;
        const auto kept = stored.find(key);
        if (!kept || kept->value != field->value) return false;
    }
    return true;
}

}  // namespace

std::optional<KeyringOutOfReach> card_secrets_out_of_reach(platform::Vault& vault) {
    try {
        if (vault.locked()) return KeyringOutOfReach{VaultReach::locked, kKeyringLocked};
    } catch (const platform::VaultError& e) {
        return KeyringOutOfReach{vault_reach_of(e), e.what()};
    }
    return std::nullopt;
}

namespace {

// The user's clear of the field the page names in its save, if it does:
// after the value the page was given there, whenever the user cleared it.
std::optional<SecretField> clear_named(const CardSecretClears& cleared, const std::string& name,
                                       const std::string& key) {
    const auto card = cleared.find(name);
    if (card == cleared.end()) return std::nullopt;
    const auto field = card->second.find(key);
    if (field == card->second.end()) return std::nullopt;
    return SecretField{"", std::max(field->second.at, field->second.given + 1)};
}

}  // namespace

CardSecretCopies card_secrets_cleared(CardSecretCopies held, const CardSecretClears& cleared) {
    for (const auto& [name, fields] : cleared)
        for (const auto& [key, clear] : fields)
            if (const auto field = clear_named(cleared, name, key))
                secret_fields_join(held[name], SecretFields{{{key, *field}}, std::nullopt});
    return held;
}

void card_secrets_given(CardSecretState& state, const CardSecrets& secrets, std::uint64_t now,
                        const CardSecretClears& cleared) {
    for (const auto& [name, fields] : secrets) {
        const bool unread = state.unread.contains(name);
        SecretFields& mine = state.held[name];
        std::set<std::string>& shown = state.shown[name];
        for (const auto& [key, value] : fields.items()) {
            if (!value.is_string()) continue;
            const std::string& text = value.get_ref<const std::string&>();
            const auto had = mine.find(key);
            if (text.empty() && unread && !shown.contains(key)) {
                // No page sent it filled: the blank is the user's only where its
                // page says it was given a value there, and then joins by time
                // a value given elsewhere since.
                if (const auto clear = clear_named(cleared, name, key))
                    secret_fields_join(mine, SecretFields{{{key, *clear}}, std::nullopt});
                continue;
            }
            if (text.empty()) {
                if (had && had->value.empty()) continue;
            } else if (had && had->value == text) {
                shown.insert(key);
                continue;
            }
            mine.fields[key] = {text, now};
            shown.insert(key);
        }
        // Once the pages sent every field, or it is blank anyway, they lack none.
        const std::set<std::string> keys = card_keys(fields);
        if (unread && std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
                const auto field = mine.find(key);
                return shown.contains(key) || (field && field->value.empty());
            })) {
            state.unread.erase(name);
            state.settled.insert(name);
        }
    }
}

void card_secrets_take_read(CardSecretState& state, const CardSecretsUnread& read) {
    state.unread.insert(read.entries.begin(), read.entries.end());
    for (const auto& [name, text] : read.held) state.known[name] = text;
    for (const auto& [name, copy] : read.copies) secret_fields_join(state.held[name], copy);
}

CardSecretsUnstored card_secrets_store(CardSecretState& state, const CardSecrets& secrets, platform::Vault& vault,
                                       const std::optional<KeyringOutOfReach>& asked) {
    CardSecretsUnstored left;
    left.out_of_reach = asked;
    std::optional<std::optional<KeyringOutOfReach>> out_of_reach;  // asked once a call at most
    const auto unstored = [&](const std::string& name, const std::string& reason) {
        left.entries.insert(name);
        if (left.reason.empty()) left.reason = reason;
    };
    for (const auto& [name, fields] : secrets) {
        if (state.settled.contains(name)) left.read.insert(name);
        const Wanted wanted = wanted_of(state, name, fields);
        // Nothing of the card is known: the vault keeps what it has.
        if (!wanted.anything) continue;
        const std::string& text = wanted.text();
        const auto known = state.known.find(name);
        if (known != state.known.end() && holds_as_wanted(known->second, state, name, fields)) continue;
        // A keyring out of reach in this action is asked nothing more: a
        // locked one would ask to unlock at each use.
        if (left.out_of_reach) {
            state.refused[name] = text;
            unstored(name, left.out_of_reach->reason);
            continue;
        }
        // The user dismissed the unlock prompt for this very change: later
        // saves do not ask again while the keyring stays out of reach.
        if (const auto refused = state.refused.find(name); refused != state.refused.end() && refused->second == text) {
            if (!out_of_reach) out_of_reach = card_secrets_out_of_reach(vault);
            if (*out_of_reach) {
                unstored(name, (*out_of_reach)->reason);
                continue;
            }
        }
        // A change the vault fails may still have been taken, whole or in
        // part (a keyring call given up at its bound, the private file that
        // took it in place of its copy): what the vault holds is not known then.
        try {
            if (wanted.removal) {
                vault.remove_at(kService, name, held_of(state, name).written());
                state.known[name] = text;
            } else {
                SecretText copy = wanted.copy;
                if (!wanted.whole) {
                    SecretFields& mine = state.held[name];
                    mine = with_held_fields(state, name, vault);
                    const std::set<std::string> keys = card_keys(fields);
                    copy = secret_fields_text(mine, &keys);
                    // The pages may read now what they lacked.
                    if (mine.knows(keys)) left.read.insert(name);
                }
                if (known == state.known.end() || known->second != copy.text)
                    vault.write_copy(kService, name, {copy.text, copy.written});
                state.known[name] = copy.text;
            }
            state.refused.erase(name);
        } catch (const platform::VaultOutOfReach& e) {
            state.refused[name] = text;
            state.known.erase(name);
            left.out_of_reach = KeyringOutOfReach{vault_reach_of(e), e.what()};
            unstored(name, e.what());
        } catch (const platform::VaultError& e) {
            state.known.erase(name);
            unstored(name, e.what());
        }
    }
    return left;
}

namespace {

// What the stored files a step had not read yet hold: the entry names their
// cards give, and whether they still hold secrets an earlier build left in
// them that the vault may not keep yet.
struct FileScan {
    std::set<std::string> names;
    bool has_secrets = false;
};

// Moves the secrets an earlier build left in a stored file to the vault,
// where it has none for that card (one it has is newer). The file's names,
// or nothing when the vault could not take them.
std::optional<FileScan> move_stored_secrets(const fs::path& file, CardSecretState& work, platform::Vault& vault) {
    WorkspaceFileRead read = workspace_file_read(file);
    if (!read.valid()) return FileScan{};
    const CardSecrets secrets = card_secrets_take(read.snapshot);
    FileScan scan{card_secret_names(read.snapshot), false};
    try {
        for (const auto& [name, fields] : secrets) {
            if (!card_secret_present(fields)) continue;
            scan.has_secrets = true;
            if (auto held = vault.read(kService, name)) {
                work.known[name] = std::move(*held);
                continue;
            }
            const std::string text = fields.dump();
            vault.write(kService, name, text);
            work.known[name] = text;
            work.unread.erase(name);
        }
    } catch (const platform::VaultError&) {
        return std::nullopt;
    }
    return scan;
}

// Rewrites a stored file with its cards' secrets blank, under the store's
// turn, once the vault holds every secret it still has: read again there, so
// that what another save wrote meanwhile is never written over. The main
// file is rewritten only as the store last saw it, and the store then takes
// its new stamp, as after a save.
bool blank_stored_file(const fs::path& file, const CardSecretState& work, WorkspaceStoreState& state,
                       const fs::path& main) {
    if (file == main && written_since(state.disk_stamp, file_stamp(main))) return false;
    WorkspaceFileRead read = workspace_file_read(file);
    if (!read.valid()) return true;
    const CardSecrets secrets = card_secrets_take(read.snapshot);
    bool found = false;
    for (const auto& [name, fields] : secrets) {
        if (!card_secret_present(fields)) continue;
        found = true;
        if (!work.known.contains(name)) return false;
    }
    if (!found) return true;
    try {
        workspace_atomic_write(file, compact_json(read.snapshot));
    } catch (const std::exception&) {
        return false;
    }
    if (file == main) state.disk_stamp = file_stamp(main);
    return true;
}

// After the vault took a step's changes: on the first step, the secrets an
// earlier build left in the backup and the history copies move to the vault
// and leave the files; then the entries that no stored file names any more
// are removed. Failures, and a keyring out of reach, are left for the next step.
void settle(WorkspaceStore& store, CardSecretState& work) {
    platform::Vault& vault = store.vault();
    if (card_secrets_out_of_reach(vault)) return;
    const fs::path main = store.wait_for_path();
    std::map<fs::path, FileScan> scanned;
    for (const auto& file : stored_files(main)) {
        if (!path_present(file) || (work.named && work.named->contains(file.string()))) continue;
        const auto scan = move_stored_secrets(file, work, vault);
        if (!scan) return;
        scanned.emplace(file, *scan);
    }
    bool complete = true;
    std::set<std::string> now;
    {
        const auto turn = store.take_turn();
        store.with_state([&](WorkspaceStoreState& state) {
            auto& named = state.secrets.named;
            if (!named) named.emplace();
            std::erase_if(*named, [](const auto& item) { return !path_present(item.first); });
            for (const auto& file : stored_files(main)) {
                if (!path_present(file) || named->contains(file.string())) continue;
                const auto scan = scanned.find(file);
                if (scan == scanned.end() ||
                    (scan->second.has_secrets && !blank_stored_file(file, work, state, main))) {
                    complete = false;  // a file still unread may name any card
                    continue;
                }
                named->emplace(file.string(), scan->second.names);
            }
            for (const auto& [file, names] : *named) now.insert(names.begin(), names.end());
        });
    }
    if (!complete) return;
    for (const auto& name : work.previous)
        if (!now.contains(name)) work.gone.insert(name);
    std::erase_if(work.gone, [&](const std::string& name) { return now.contains(name); });
    for (auto it = work.gone.begin(); it != work.gone.end();) {
        try {
            vault.remove(kService, *it);
            work.known.erase(*it);
            it = work.gone.erase(it);
        } catch (const platform::VaultError&) {
            ++it;
        }
    }
    work.previous = std::move(now);
}

json status_json(const std::set<std::string>& entries, const std::string& reason,
                 const std::set<std::string>& read = {}) {
    json status{{"cards", card_refs_json(entries)}};
    if (!status["cards"].empty()) status["reason"] = reason;
    if (!read.empty()) status["read"] = card_refs_json(read);
    return status;
}

// The entries whose changes the vault has not taken yet.
std::set<std::string> entries_left(const CardSecretState& secrets) {
    std::set<std::string> entries;
    for (const auto& [name, fields] : secrets.desired) {
        if (!wanted_of(secrets, name, fields).anything) continue;
        const auto known = secrets.known.find(name);
        if (known == secrets.known.end() || !holds_as_wanted(known->second, secrets, name, fields))
            entries.insert(name);
    }
    return entries;
}

// What a step that found another under way answers: the changes that one
// will take.
json left_to_the_step_under_way(WorkspaceStore& store) {
    const std::set<std::string> waiting =
        store.with_state([](WorkspaceStoreState& state) { return entries_left(state.secrets); });
    return status_json(waiting, kKeyringBusy);
}

}  // namespace

namespace {

// Once the program is ending, each change the vault has not taken waits in
// its private file for the next start, with the times its fields were given.
void keep_left_for_next_start(platform::Vault& vault, const CardSecretState& work, const std::set<std::string>& left) {
    for (const auto& name : left) {
        const auto fields = work.desired.find(name);
        if (fields == work.desired.end()) continue;
        const Wanted wanted = wanted_of(work, name, fields->second);
        std::optional<std::string> secret;
        if (!wanted.removal) secret = wanted.copy.text;
        try {
            vault.keep_for_next_start(kService, name, secret,
                                      wanted.removal ? held_of(work, name).written() : wanted.copy.written);
        } catch (const platform::VaultError&) {
            // nowhere to keep it
        }
    }
}

json keep_in_turn(WorkspaceStore& store) {
    CardSecretsUnstored left;
    std::optional<KeyringOutOfReach> asked;
    std::set<std::string> read;
    CardSecretState work;
    for (;;) {
        work = store.with_state([](WorkspaceStoreState& state) { return state.secrets; });
        // The program is ending: the keyring is asked nothing more, and what
        // it has not taken waits for the next start.
        if (work.ending) {
            left.entries = entries_left(work);
            break;
        }
        const std::map<std::string, std::string> known = work.known;
        const CardSecrets desired = work.desired;
        left = card_secrets_store(work, desired, store.vault(), asked);
        read.merge(left.read);
        asked = left.out_of_reach;
        // A close answers at once: the files are settled by a later step, or the next start.
        if (!asked && !platform::VaultNoWait::here()) {
            try {
                settle(store, work);
            } catch (...) {
                // what could not be settled now is settled by a later step
            }
        }
        // Only vault steps change what the vault holds; the loads meanwhile
        // may have read some of it, and the loads and restores may have
        // added unread entries, and saves fields.
        const bool again = store.with_state([&](WorkspaceStoreState& state) {
            auto& secrets = state.secrets;
            for (const auto& [name, text] : work.known)
                if (const auto was = known.find(name); was == known.end() || was->second != text)
                    secrets.known[name] = text;
            for (const auto& [name, text] : known)
                if (!work.known.contains(name)) secrets.known.erase(name);
            secrets.refused = work.refused;
            for (const auto& name : left.read) secrets.settled.erase(name);
            // What the vault's copies added to what the run holds.
            for (const auto& [name, copy] : work.held) secret_fields_join(secrets.held[name], copy);
            secrets.previous = work.previous;
            secrets.gone = work.gone;
            return secrets.desired != desired;
        });
        // Saves that landed meanwhile left their changes to this step.
        if (!again) break;
    }
    if (store.with_state([](WorkspaceStoreState& state) { return state.secrets.ending; }))
        keep_left_for_next_start(store.vault(), work, left.entries);
    return status_json(left.entries, left.reason, read);
}

}  // namespace

json card_secrets_keep(WorkspaceStore& store, bool retry) {
    std::unique_lock turn(store.vault_turn(), std::try_to_lock);
    if (!turn.owns_lock()) return left_to_the_step_under_way(store);
    if (retry) {
        store.vault().ask_again();
        store.with_state([](WorkspaceStoreState& state) { state.secrets.refused.clear(); });
    }
    const json status = keep_in_turn(store);
    turn.unlock();
    if (const auto listener = store.secrets_listener()) listener(status);
    return status;
}

platform::VaultHold card_secrets_close(WorkspaceStore& store) {
    // One share for both waits: the calls under way, then the step's turn.
    const auto deadline = std::chrono::steady_clock::now() + kSecretsExitShare;
    store.with_state([](WorkspaceStoreState& state) { state.secrets.ending = true; });
    platform::VaultHold stopped = store.vault().stop(kSecretsExitShare);
    // A step under way keeps what it leaves itself, once its calls end; and
    // so does every step after this one, without asking the keyring.
    std::unique_lock turn(store.vault_turn(), std::defer_lock);
    if (turn.try_lock_until(deadline)) keep_in_turn(store);
    return stopped;
}

}  // namespace kestrova::storage
