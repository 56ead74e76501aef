#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

// The managed state of the workspaces file: registered without a path, given
// one once by the setup step.
namespace kestrova::storage {

class WorkspaceStore {
public:
    // The first path wins; later ones are ignored. Thread-safe.
    void set_path(std::filesystem::path path);
    std::optional<std::filesystem::path> path() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
};

// Sets "workspaces.json" in the application data folder as the store's file.
// Throws platform::DataFolderError when that folder cannot be resolved.
void workspace_store_path_init(WorkspaceStore& store);

}  // namespace kestrova::storage
