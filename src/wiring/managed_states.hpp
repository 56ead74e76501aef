#pragma once

#include "app/app_handle.hpp"

namespace kestrova::wiring {

using app::AppHandle;

// Registers the four states that exist before the setup step, all empty, in
// this order: Terminals, PendingUpdate, Assistant, WorkspaceStore; then the
// board store and the program's own threads. (The Coordinator joins during
// setup.)
void register_managed_states(const AppHandle& app);

}  // namespace kestrova::wiring
