#include "storage/workspace_store.hpp"

#include "platform/data_folders.hpp"

namespace kestrova::storage {

void WorkspaceStore::set_path(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    if (!path_) path_ = std::move(path);
}

std::optional<std::filesystem::path> WorkspaceStore::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void workspace_store_path_init(WorkspaceStore& store) { store.set_path(platform::app_data_dir() / "workspaces.json"); }

}  // namespace kestrova::storage
