#pragma once

#include <vector>

#include "wiring/lifecycle_step.hpp"

namespace kestrova::wiring {

// The exit clean-up's order, in one place.
const std::vector<LifecycleStep>& exit_steps();

// Stops every child the program started, and every thread of the program
// that can reach the front end (each within kThreadsExitWait), on the
// caller's thread while the front end still lives. Best effort: a failing
// step does not stop the next. Safe to run more than once (when the window is
// destroyed and after an update's new folder is in place).
void app_exit_cleanup(const AppHandle& app);

// The vault's keyring calls stay stopped from a run's exit (its secrets
// step) to the next run's setup, which lets them go again: the vault is the
// process's own, and a run may follow another in one process.
void exit_vault_stop_release();

}  // namespace kestrova::wiring
