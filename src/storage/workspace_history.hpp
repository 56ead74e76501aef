#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/workspace_counts.hpp"
#include "storage/workspace_store.hpp"

// Timed copies of "workspaces.json" in "workspace-history" beside it, each
// "workspaces-<ms>.json" holding the main file as it stood before the save
// that took it. The five newest copies and the richest one are kept.
namespace kestrova::storage {

// Copies are taken at most this often, unless the new snapshot shrinks.
inline constexpr std::uint64_t HISTORY_COPY_INTERVAL_MS = 3'600'000;
// How many of the newest copies pruning keeps (the richest one comes on top).
inline constexpr std::size_t HISTORY_KEPT_NEWEST = 5;

// "workspace-history" beside the main file; throws StorageError
// ("Pasta de dados inválida.") for a main path without a parent.
std::filesystem::path workspace_history_dir(const std::filesystem::path& main);
// The same for the store, waiting for its path.
std::filesystem::path workspace_history_dir(const WorkspaceStore& store);

// An unsigned 64-bit decimal number, with one optional leading "+".
std::optional<std::uint64_t> parse_copy_id(std::string_view text);

struct HistoryCopy {
    std::uint64_t id = 0;
    std::string name;  // the entry's file name in the folder
};

// The folder's copies, ascending by id; entries of any other name are ignored.
// A missing or unreadable folder gives none.
std::vector<HistoryCopy> workspace_history_ids(const std::filesystem::path& dir);

// The copy step of a save, under the store's lock: copies the main file when
// an hour has passed since the last copy or the new snapshot (`counts`) has
// fewer workspaces, nodes or edges than the known one, then prunes. Never
// fails; any failure just skips the copy.
void workspace_history_copy(const std::filesystem::path& main, WorkspaceStoreState& state,
                            const WorkspaceCounts& counts, std::uint64_t now) noexcept;

// The list for the interface, newest first: [{"id", "savedAt", "workspaces":
// [{"name", "nodes"}]}]. Unreadable or invalid copies are left out. Takes no lock.
nlohmann::json workspaces_history(const WorkspaceStore& store);

// {"state": one copy's snapshot, its cards' secrets filled in from the
// vault}; those it could not read count as unread for the next saves, and
// are named in "secretsUnread": {"cards": [{workspace, list, card}] as the
// copy has them, "error": why}. Throws StorageError: "Cópia inválida.",
// "Cópia não encontrada.", or the reader's text.
nlohmann::json workspaces_history_read(WorkspaceStore& store, std::string_view id);

// Deletes every copy and restarts the one-hour wait; returns how many there
// were. The first failed deletion stops it with the system's text.
std::uint64_t workspaces_history_clear(WorkspaceStore& store);

}  // namespace kestrova::storage
