/*
 * Relays the revision of each landed save to the pages, through a callback owning its app handle.
 */
#include "storage/workspace_events.hpp"

#include <nlohmann/json.hpp>

namespace kestrova::storage {

void workspace_change_events(const app::AppHandle& app, WorkspaceStore& store) {
    store.on_landed([app](std::uint64_t revision) { app.emit("kestrova-workspaces", {{"revision", revision}}); });
}

}  // namespace kestrova::storage
