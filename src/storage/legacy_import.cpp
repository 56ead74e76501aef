#include "storage/legacy_import.hpp"

#include <cstdio>
#include <system_error>

#include "platform/data_folders.hpp"
#include "storage/atomic_write.hpp"
#include "storage/file_bytes.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_file.hpp"

namespace kestrova::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLegacyIdentifier = "com.orvenn.workspace";
constexpr const char* kMarker = "orvenn-imported";

// The workspaces files in the order they are handled, each with the name it is
// kept aside under when the import replaces it.
struct WorkspaceFileName {
    const char* name;
    const char* kept_aside;
};
constexpr WorkspaceFileName kFiles[] = {
    {"workspaces.json", "workspaces.pre-orvenn.json"},
    {"workspaces.backup.json", "workspaces.backup.pre-orvenn.json"},
};

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool create_folder(const fs::path& folder) {
    try {
        platform::create_private_dir(folder);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void write_marker(const fs::path& current) {
    try {
        workspace_atomic_write(current / kMarker, "");
    } catch (const StorageError&) {
        // the import is simply considered again at the next start
    }
}

// The legacy data replaces the current only when the current installation
// holds an empty canvas and the legacy one has content.
bool takes_over(const fs::path& current, const fs::path& legacy) {
    const WorkspaceFileRead mine = workspace_file_read(current / kFiles[0].name);
    if (!mine.valid() || workspace_snapshot_counts(mine.snapshot).nodes != 0) return false;
    const WorkspaceFileRead theirs = workspace_file_read(legacy / kFiles[0].name);
    return theirs.valid() && workspace_snapshot_counts(theirs.snapshot).nodes > 0;
}

// Before a take-over: each current file is copied aside when a legacy file
// will replace it, and moved aside when there is no legacy file of its name,
// so the pair left in place is the legacy pair and nothing is lost.
bool keep_current_aside(const fs::path& current, const fs::path& legacy) {
    for (const auto& file : kFiles) {
        const fs::path mine = current / file.name;
        if (!path_present(mine)) continue;
        const fs::path aside = current / file.kept_aside;
        try {
            if (is_file(legacy / file.name)) {
                workspace_file_copy(mine, aside);
            } else if (std::rename(mine.c_str(), aside.c_str()) != 0) {
                return false;
            }
        } catch (const StorageError&) {
            return false;
        }
    }
    return true;
}

}  // namespace

void legacy_identifier_import(std::string_view identifier, const fs::path& current) {
    if (identifier != platform::kAppIdentifier) return;
    const fs::path parent = current.parent_path();
    if (parent.empty()) return;
    const fs::path legacy = parent / kLegacyIdentifier;
    if (path_present(current / kMarker)) return;
    if (!is_file(legacy / kFiles[0].name)) return;  // stays armed for the next start

    const bool fresh = !path_present(current / kFiles[0].name) && !path_present(current / kFiles[1].name);
    const bool take_over = !fresh && takes_over(current, legacy);
    if (!fresh && !take_over) {
        if (create_folder(current)) write_marker(current);
        return;
    }
    if (take_over && !keep_current_aside(current, legacy)) return;
    if (!create_folder(current)) return;
    for (const auto& file : kFiles) {
        const fs::path theirs = legacy / file.name;
        const fs::path mine = current / file.name;
        if (!is_file(theirs) || (fresh && path_present(mine))) continue;
        try {
            workspace_file_copy(theirs, mine);
        } catch (const StorageError&) {
            // one file that could not be copied does not hold up the others
        }
    }
    write_marker(current);
}

void legacy_identifier_import() {
    try {
        legacy_identifier_import(platform::kAppIdentifier, platform::app_data_dir());
    } catch (const platform::DataFolderError&) {
        // no data folder: start-up reports it at the store's step
    }
}

}  // namespace kestrova::storage
