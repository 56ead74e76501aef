#include "storage/workspace_store.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/async_or_deferred.hpp"
#include "base/json_depth.hpp"
#include "base/unix_time.hpp"
#include "platform/data_folder_lock.hpp"
#include "platform/data_folders.hpp"
#include "platform/vault.hpp"
#include "storage/atomic_write.hpp"
#include "storage/card_secret_vault.hpp"
#include "storage/file_bytes.hpp"
#include "storage/workspace_file.hpp"
#include "storage/workspace_history.hpp"

namespace kestrova::storage {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kBothUnreadable =
    "Não foi possível ler os workspaces salvos nem o backup. Os arquivos foram preservados; o salvamento está "
    "bloqueado para evitar perda de dados.";
constexpr const char* kSaveBlocked =
    "O salvamento está bloqueado porque os workspaces salvos e o backup não puderam ser lidos. Os arquivos foram "
    "preservados; reabra o Kestrova depois de recuperá-los.";
constexpr const char* kTooLarge = "Os workspaces excedem o limite de 10 MB.";
constexpr const char* kTooDeep =
    "Os workspaces têm níveis de aninhamento demais para serem lidos de volta (o limite é 127); nada foi salvo.";

std::string cannot_keep_backup(const fs::path& backup) {
    return "Não foi possível guardar o backup " + backup.string();
}

// Keeps the main file's content as the backup. The main name is never left
// empty: a hard link to the main file is renamed over the backup, so a crash
// at any moment leaves the main file whole. Where the file system has no hard
// links, the main file itself is renamed. A missing main file is not an error.
void keep_main_as_backup(const fs::path& main, const fs::path& backup) {
    const fs::path link = workspace_temp_path(main.parent_path());
    if (::link(main.c_str(), link.c_str()) == 0) {
        if (::rename(link.c_str(), backup.c_str()) != 0) {
            const int error_number = errno;
            ::unlink(link.c_str());
            throw StorageError(system_failure(cannot_keep_backup(backup), error_number));
        }
        // When the backup already was this very file, rename leaves both names.
        ::unlink(link.c_str());
        return;
    }
    if (errno == ENOENT) return;
    if (::rename(main.c_str(), backup.c_str()) != 0 && errno != ENOENT)
        throw StorageError(system_failure(cannot_keep_backup(backup), errno));
}

void write_main(WorkspaceStoreState& state, const fs::path& main, StagedFile& staged, const WorkspaceCounts& counts) {
    state.disk_ok = false;
    staged.commit();
    state.disk_stamp = file_stamp(main);
    state.disk_ok = true;
    state.known_counts = counts;
}

// The main file and its backup for one save; what the secrets' bookkeeping
// knows of the files follows the backup's rotation.
void write_files(WorkspaceStoreState& state, const fs::path& main, const fs::path& backup, StagedFile& staged,
                 const WorkspaceCounts& counts, std::uint64_t now) {
    auto& named = state.secrets.named;
    if (!state.disk_ok) {
        WorkspaceFileRead current = workspace_file_read(main);
        if (!current.valid()) {
            // The backup may be the only good state left: it is written only
            // when there is none, and the bad main file is never rotated into it.
            if (named) named->erase(backup.string());
            if (!path_present(backup)) workspace_file_copy(staged.temporary(), backup);
            write_main(state, main, staged, counts);
            return;
        }
        if (!state.known_counts) state.known_counts = workspace_snapshot_counts(current.snapshot);
    }
    workspace_history_copy(main, state, counts, now);
    if (named) {
        auto kept = named->extract(main.string());
        named->erase(backup.string());
        if (kept) named->emplace(backup.string(), std::move(kept.mapped()));
    }
    keep_main_as_backup(main, backup);
    write_main(state, main, staged, counts);
}

}  // namespace

WorkspaceStore::WorkspaceStore() : WorkspaceStore(WorkspaceStoreTiming{}) {}

WorkspaceStore::WorkspaceStore(WorkspaceStoreTiming timing, platform::Vault* vault)
    : timing_(std::move(timing)), vault_(vault ? vault : &platform::system_vault()) {
    if (!timing_.clock) timing_.clock = unix_time_ms;
    with_state([this](WorkspaceStoreState& state) { state.revision = timing_.clock(); });
}

void WorkspaceStore::set_path(fs::path path) {
    std::lock_guard lock(path_mutex_);
    if (!path_) path_ = std::move(path);
}

std::optional<fs::path> WorkspaceStore::path() const {
    std::lock_guard lock(path_mutex_);
    return path_;
}

fs::path WorkspaceStore::wait_for_path() const {
    for (unsigned poll = 0;; ++poll) {
        if (auto found = path()) return *found;
        if (poll >= timing_.path_polls) throw StorageError(kPathNotReady);
        std::this_thread::sleep_for(timing_.path_poll_interval);
    }
}

std::uint64_t WorkspaceStore::now_ms() const { return timing_.clock(); }

std::uint64_t WorkspaceStore::revision() {
    return with_state([](const WorkspaceStoreState& state) { return state.revision; });
}

void WorkspaceStore::on_landed(std::function<void(std::uint64_t)> listener) {
    std::lock_guard lock(path_mutex_);
    landed_ = std::move(listener);
}

std::function<void(std::uint64_t)> WorkspaceStore::landed_listener() const {
    std::lock_guard lock(path_mutex_);
    return landed_;
}

void WorkspaceStore::close() {
    {
        const auto turn = take_turn();
        state_.lock_ignoring_poison()->closed = true;
    }
    // By then its keyring calls end within the exit's share (card_secrets_close),
    // and what they leave is kept for the next start.
    std::unique_lock vault(vault_mutex_, std::defer_lock);
    (void)vault.try_lock_for(kSecretsExitShare);
}

void WorkspaceStore::on_secrets(std::function<void(const json&)> listener) {
    std::lock_guard lock(path_mutex_);
    secrets_heard_ = std::move(listener);
}

std::function<void(const json&)> WorkspaceStore::secrets_listener() const {
    std::lock_guard lock(path_mutex_);
    return secrets_heard_;
}

void workspace_store_path_init(WorkspaceStore& store, const platform::DataFolderLock* held) {
    const fs::path main = platform::app_data_dir() / "workspaces.json";
    // Writes that a kill cut short leave their temporaries beside the files they were for.
    if (held) {
        workspace_temp_sweep(*held, main.parent_path());
        workspace_temp_sweep(*held, workspace_history_dir(main));
    }
    store.set_path(main);
}

fs::path workspace_backup_path(const fs::path& main) {
    fs::path backup = main;
    backup.replace_extension("backup.json");
    return backup;
}

namespace {

// Freeing a large snapshot takes as long as writing it: it is freed on a
// thread of its own, so the save's answer does not wait for it.
void free_aside(json&& snapshot) {
    try {
        std::thread([doomed = std::move(snapshot)] {}).detach();
    } catch (const std::system_error&) {
        // No thread to spare: it is freed here after all.
    }
}

// A load's snapshot as the files hold it: its cards' secrets are filled in
// once the store's locks are released.
struct Loaded {
    std::optional<json> snapshot;
    bool recovered = false;
    std::uint64_t revision = 0;
};

// The cards' secrets of a loaded snapshot, filled in from what this run
// holds. A later load (a reload, a second page) asks the keyring nothing,
// where the page waits for the answer to draw anything: one stopped since
// its last answer would hold the whole page for its bound. What the run does
// not hold is left for workspaces_secrets, which the page asks once it is
// drawn. The run's first load reads the vault, as a serve page may ask for
// the workspaces the moment the address is printed; but not a keyring that
// is locked, does not answer, or has not answered yet (the start asks it in
// the background).
json loaded(WorkspaceStore& store, Loaded found) {
    json answer{{"state", nullptr}, {"recovered", found.recovered}, {"revision", found.revision}};
    const auto [held, first] = store.with_state([](WorkspaceStoreState& state) {
        return std::pair(state.secrets.held, !std::exchange(state.secrets.loaded, true));
    });
    if (found.snapshot) {
        json& snapshot = *found.snapshot;
        const bool ask = first && store.vault().reach_known() && !card_secrets_out_of_reach(store.vault());
        const CardSecretsUnread read = card_secrets_fill(snapshot, ask ? &store.vault() : nullptr, held);
        store.with_state([&](WorkspaceStoreState& state) { card_secrets_take_read(state.secrets, read); });
        if (const auto pending = card_secrets_shown(snapshot, read); !pending.empty())
            answer["secretsPending"] = card_refs_json(pending);
        if (json given = card_secret_times(snapshot, read.copies); !given.empty())
            answer["secretsGiven"] = std::move(given);
        answer["state"] = std::move(snapshot);
    }
    return with_secrets_file(store, std::move(answer));
}

}  // namespace

json workspaces_load(WorkspaceStore& store) {
    const fs::path main = store.wait_for_path();
    auto turn = store.take_turn();
    std::optional<std::uint64_t> changed;
    Loaded found = store.with_state([&](WorkspaceStoreState& state) {
        // Taken before the read: what is written meanwhile is the next save's to find.
        const FileStamp stamp = file_stamp(main);
        // Written by someone else since: every page's revision is behind it.
        if (written_since(state.disk_stamp, stamp)) {
            changed = ++state.revision;
            state.landed_by.clear();
        }
        state.disk_stamp = stamp;
        WorkspaceFileRead current = workspace_file_read(main);
        state.disk_ok = current.valid();
        if (current.valid()) {
            state.known_counts = workspace_snapshot_counts(current.snapshot);
            state.save_blocked = false;
            return Loaded{std::move(current.snapshot), false, state.revision};
        }
        state.known_counts.reset();
        WorkspaceFileRead backup = workspace_file_read(workspace_backup_path(main));
        if (backup.valid()) {
            state.save_blocked = false;
            return Loaded{std::move(backup.snapshot), true, state.revision};
        }
        if (backup.missing() && current.missing()) {
            state.save_blocked = false;
            return Loaded{std::nullopt, false, state.revision};
        }
        state.save_blocked = true;
        throw StorageError(kBothUnreadable);
    });
    turn.unlock();
    if (const auto listener = store.landed_listener(); listener && changed) listener(*changed);
    return loaded(store, std::move(found));
}

json with_secrets_file(WorkspaceStore& store, json answer) {
    // Once the program is ending, the keyring is asked nothing more.
    if (store.with_state([](WorkspaceStoreState& state) { return state.secrets.ending; })) return answer;
    platform::Vault& vault = store.vault();
    using Place = platform::Vault::Place;
    const Place place = vault.place();
    if (place != Place::keyring) answer["secretsPlace"] = place == Place::file ? json("file") : json();
    if (vault.waits_for_answer()) answer["keyringAwaited"] = true;
    const auto file = vault.private_file();
    if (!file) return answer;
    answer["secretsFile"] = file->string();
    const auto accounts = vault.private_accounts(std::string(platform::kVaultService));
    answer["secretsInFile"] = card_refs_json(std::set<std::string>(accounts.begin(), accounts.end()));
    return answer;
}

json workspaces_save(WorkspaceStore& store, json snapshot, std::uint64_t revision, const SaveChain& chain,
                     const CardSecretClears& cleared) {
    // Both walks only read the snapshot, so they run side by side.
    auto depth = async_or_deferred(json_depth, std::cref(snapshot));
    const bool valid = workspace_snapshot_check(snapshot);
    const std::size_t levels = depth.get();
    if (!valid) throw StorageError(kInvalidFormat);
    // What the reader would refuse is never written, or neither file would load again.
    if (levels > kMaxJsonDepth) throw StorageError(kTooDeep);
    // The files keep the cards' secrets blank.
    CardRequestKeys requests;
    CardSecrets secrets = card_secrets_take(snapshot, &requests);
    const WorkspaceCounts counts = workspace_snapshot_counts(snapshot);
    const fs::path main = store.wait_for_path();
    auto turn = store.take_turn();
    // Only a save changes the revision, and it holds the turn meanwhile.
    const auto [current, landed_by] =
        store.with_state([](const WorkspaceStoreState& state) { return std::pair(state.revision, state.landed_by); });
    const bool follows = !chain.after.empty() && landed_by == chain.after && current == revision + 1;
    if (revision != current && !follows) return json{{"stale", true}, {"revision", current}};
    // The text goes to disk as it is made; only the commit below makes it the file.
    StagedFile staged(main);
    workspace_file_text(snapshot, [&staged](std::string_view piece) {
        staged.write(piece);
        if (staged.size() > MAX_SNAPSHOT_BYTES) throw StorageError(kTooLarge);
    });
    staged.finish();
    const fs::path backup = workspace_backup_path(main);
    std::uint64_t stored = 0;
    const std::optional<std::uint64_t> landed =
        store.with_state([&](WorkspaceStoreState& state) -> std::optional<std::uint64_t> {
            if (state.closed) throw StorageError(kProgramEnding);
            if (state.save_blocked) throw StorageError(kSaveBlocked);
            stored = state.revision;
            // Someone else wrote the main file since this store last saw it: the
            // page has not seen that either.
            if (written_since(state.disk_stamp, file_stamp(main))) return std::nullopt;
            const std::uint64_t now = store.now_ms();
            write_files(state, main, backup, staged, counts, now);
            auto& named = state.secrets.named;
            if (named) (*named)[main.string()] = card_secret_names(snapshot);
            // Each field the save changed is given as of now.
            card_secrets_given(state.secrets, secrets, now, cleared);
            state.secrets.desired = std::move(secrets);
            state.secrets.requests = std::move(requests);
            state.landed_by = chain.tag;
            return ++state.revision;
        });
    turn.unlock();
    if (!landed) return json{{"stale", true}, {"revision", stored}};
    if (const auto listener = store.landed_listener()) listener(*landed);
    free_aside(std::move(snapshot));
    // The files have landed: a keyring that does not answer holds up nothing but its secrets.
    json answer{{"revision", *landed}};
    if (json unstored = card_secrets_keep(store); !unstored["cards"].empty())
        answer["secretsUnstored"] = std::move(unstored);
    return with_secrets_file(store, std::move(answer));
}

json workspaces_secrets(WorkspaceStore& store) {
    const fs::path main = store.wait_for_path();
    const auto [pending, held] = store.with_state(
        [](WorkspaceStoreState& state) { return std::pair(state.secrets.unread, state.secrets.held); });
    json answer{{"cards", json::array()}, {"unread", json::array()}};
    if (pending.empty()) return with_secrets_file(store, std::move(answer));
    // The stored snapshot holds the cards as the page last saved them, blank.
    WorkspaceFileRead read = workspace_file_read(main);
    if (!read.valid()) read = workspace_file_read(workspace_backup_path(main));
    if (!read.valid()) return with_secrets_file(store, std::move(answer));
    // Read outside the store's lock: the keyring may wait on its unlock
    // prompt, and saves go on meanwhile.
    json filled = read.snapshot;
    const CardSecretsUnread unread = card_secrets_fill(filled, &store.vault(), held, &pending);
    store.with_state([&](WorkspaceStoreState& state) { card_secrets_take_read(state.secrets, unread); });
    const std::set<std::string> shown = card_secrets_shown(filled, unread);
    answer["cards"] = card_secret_changes(std::move(read.snapshot), std::move(filled), unread.copies);
    answer["unread"] = card_refs_json(shown);
    if (!shown.empty()) answer["error"] = card_secrets_unread_message(unread);
    return with_secrets_file(store, std::move(answer));
}

}  // namespace kestrova::storage
