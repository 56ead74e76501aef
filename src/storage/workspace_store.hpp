#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "base/guarded.hpp"
#include "storage/card_secrets.hpp"
#include "storage/file_stamp.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_counts.hpp"

// The managed state of the workspaces file ("workspaces.json" in the
// application data folder, with "workspaces.backup.json" beside it and the
// history copies in "workspace-history"): registered without a path, given
// one once by the setup step.
namespace kestrova::platform {
class DataFolderLock;
}

namespace kestrova::storage {

// What the store remembers between commands; guarded by the store's mutex.
struct WorkspaceStoreState {
    // Counts of the snapshot last known to be in the main file.
    std::optional<WorkspaceCounts> known_counts;
    // Time of the newest history copy, ms since the Unix epoch.
    std::optional<std::uint64_t> last_copy_at;
    // The main file is known to hold a valid snapshot.
    bool disk_ok = false;
    // A load found neither the main file nor the backup usable: saving would
    // overwrite what may still be recovered by hand, so saves are refused
    // until a load succeeds.
    bool save_blocked = false;
    // The stored snapshot's revision: one more with each landed save. A run
    // starts at its start time in ms, which is no promise against an earlier
    // run's revisions (the clock may have been set back): a page whose
    // connection came back takes the stored state whatever its revision.
    std::uint64_t revision = 0;
    // The tag of the save that made `revision`; empty when anything else did.
    std::string landed_by;
    // The main file as this store last read or wrote it: a save refuses to
    // write over any other. None before the first load or save of the run.
    std::optional<FileStamp> disk_stamp;
    // The program is ending: nothing is written any more.
    bool closed = false;
    CardSecretState secrets;
};

// The clock and the wait for the path, replaceable by tests.
struct WorkspaceStoreTiming {
    std::function<std::uint64_t()> clock;  // ms since the Unix epoch; the system clock when empty
    // Commands that come before the setup step set the path wait this long
    // (200 x 25 ms, about 5 s) before they give up.
    unsigned path_polls = 200;
    std::chrono::milliseconds path_poll_interval{25};
};

class WorkspaceStore {
public:
    WorkspaceStore();
    // The system vault keeps the cards' secrets unless another is given.
    explicit WorkspaceStore(WorkspaceStoreTiming timing, platform::Vault* vault = nullptr);

    // The first path wins; later ones are ignored. Thread-safe.
    void set_path(std::filesystem::path path);
    std::optional<std::filesystem::path> path() const;
    // The path, polling while it is not set yet; throws StorageError
    // ("A pasta de dados do app ainda não está pronta. Tente novamente.").
    std::filesystem::path wait_for_path() const;

    std::uint64_t now_ms() const;
    platform::Vault& vault() const { return *vault_; }

    // The stored snapshot's revision. Thread-safe.
    std::uint64_t revision();
    // Told the new revision each time the stored snapshot changes (a save
    // landed, or a load found the main file written by someone else), after
    // the store's locks are released. Set once, before the path. Thread-safe.
    void on_landed(std::function<void(std::uint64_t)> listener);
    std::function<void(std::uint64_t)> landed_listener() const;

    // Runs `work` on the state under the store's lock (see Guarded::with).
    template <class F>
    decltype(auto) with_state(F&& work) {
        return state_.with<StorageError>(std::forward<F>(work));
    }

    // Held by a save from its first write to its commit, and by a load: a page
    // loaded while the page before it was saving finds what that save wrote.
    // No vault call is made while it is held (nor under the state's lock).
    std::unique_lock<std::mutex> take_turn() { return std::unique_lock(turn_mutex_); }

    // For the program's end: waits for the save under way and refuses every
    // later one, then waits (at most the exit's share for the secrets) for
    // the vault step under way. Thread-safe.
    void close();

    // Held by the vault step (see card_secrets_keep), one at a time.
    std::timed_mutex& vault_turn() { return vault_mutex_; }

    // Told what each vault step left (see card_secrets_keep), after the
    // store's locks are released. Set once, before the path. Thread-safe.
    void on_secrets(std::function<void(const nlohmann::json&)> listener);
    std::function<void(const nlohmann::json&)> secrets_listener() const;

private:
    WorkspaceStoreTiming timing_;
    platform::Vault* vault_;
    mutable std::mutex path_mutex_;
    std::mutex turn_mutex_;
    std::timed_mutex vault_mutex_;
    std::optional<std::filesystem::path> path_;
    std::function<void(std::uint64_t)> landed_;
    std::function<void(const nlohmann::json&)> secrets_heard_;
    Guarded<WorkspaceStoreState> state_;
};

// Sets "workspaces.json" in the application data folder as the store's file,
// and, for the program that holds the data folders (`held`), removes the
// temporary files that killed writes left there. The folder is not created.
// Throws platform::DataFolderError when that folder cannot be resolved.
void workspace_store_path_init(WorkspaceStore& store, const platform::DataFolderLock* held);

// "workspaces.backup.json" beside the main file.
std::filesystem::path workspace_backup_path(const std::filesystem::path& main);

// The largest accepted snapshot, as compact JSON.
inline constexpr std::size_t MAX_SNAPSHOT_BYTES = 10'000'000;

// {"recovered": bool, "revision": number, "state": snapshot or null}: the
// main file's snapshot,
// else the backup's (recovered), else null when neither file exists, with the
// cards' secrets filled in from what this run holds (and, at the run's first
// load, from the vault, read once the store's locks are released), and
// "secretsPending": [{workspace, list, card}] whose secrets are still to be
// read, when some (the system keyring locked, silent or away, or not asked;
// see workspaces_secrets), which no save then blanks or removes;
// "secretsGiven": the times of the secret values it gives, as
// card_secret_times has them; with "secretsFile" as with_secrets_file gives
// it. Throws StorageError when both are unusable, and then blocks saves.
nlohmann::json workspaces_load(WorkspaceStore& store);

// The cards' secrets the loads and restores could not read, read now (asking
// the user to unlock the keyring): {"cards": changes as card_secret_changes
// gives them, with their times, "unread": [{workspace, list, card}] still not read, "error":
// why, when so}, with "secretsFile" as the load has it. Cards the page has
// since filled keep what it holds.
nlohmann::json workspaces_secrets(WorkspaceStore& store);

// The answer with "secretsPlace" where a card's secret saved now goes
// elsewhere than the system keyring ("file" while no keyring runs, null while
// that is not known: the keyring does not answer), "secretsFile" naming the file that keeps secrets while the system
// keyring cannot, when it keeps some, "secretsInFile": [{workspace,
// list, card}] whose secrets it keeps, and "keyringAwaited": true while a
// question the keyring did not answer waits for its answer ("kestrova-keyring"
// tells when it comes).
nlohmann::json with_secrets_file(WorkspaceStore& store, nlohmann::json answer);

// Checks and stores a snapshot made from the stored one of `revision`,
// keeping the previous one as the backup and taking a history copy when one
// is due; the files keep the cards' secrets blank, and the vault takes them
// once the files have landed and the store's locks are released. Answers
// {"revision": the new revision}, with "secretsUnstored" (what
// card_secrets_keep answers) while some card's secrets are not in the vault,
// and "secretsFile" as the load has it: a vault that cannot take the secrets
// (locked, not answering) fails no save. A snapshot made from an older
// revision, or a main file someone else wrote since this store last read or
// wrote it, would write over a change its page never saw: nothing is
// written, and the answer is {"stale": true, "revision": the stored one}; the
// page's next load takes the file. Throws StorageError.
// A save's place in its page's chain: its own tag, and the tag of the page's
// earlier save, still unanswered, that it follows. Made from that save's
// base `revision`, it lands when that save is what made the stored revision:
// the page saw all the store holds, as it made it itself. A page that goes
// sends its last change so, without waiting for an answer it cannot hear.
struct SaveChain {
    std::string tag;
    std::string after;
};

// `cleared`: the card secrets the snapshot holds blank where the page had
// been given a value (see card_secrets_given).
nlohmann::json workspaces_save(WorkspaceStore& store, nlohmann::json snapshot, std::uint64_t revision,
                               const SaveChain& chain = {}, const CardSecretClears& cleared = {});

}  // namespace kestrova::storage
