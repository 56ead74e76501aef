#pragma once

#include "app/app_handle.hpp"
#include "storage/workspace_store.hpp"

namespace kestrova::storage {

// From now on every page hears "kestrova-workspaces" {"revision": number}
// each time a save lands, so that a page holding an older revision takes the
// new state (workspaces_load) before it saves again.
void workspace_change_events(const app::AppHandle& app, WorkspaceStore& store);

}  // namespace kestrova::storage
