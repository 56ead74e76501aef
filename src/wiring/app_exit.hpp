#pragma once

#include <vector>

#include "wiring/lifecycle_step.hpp"

namespace kestrova::wiring {

// The exit clean-up's order, in one place.
const std::vector<LifecycleStep>& exit_steps();

// Stops every child the program started, on the caller's thread. Best effort:
// a failing step does not stop the next. Safe to run more than once (when the
// window is destroyed and before an update installs).
void app_exit_cleanup(const AppHandle& app);

}  // namespace kestrova::wiring
