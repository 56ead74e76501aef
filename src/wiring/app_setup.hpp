#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wiring/lifecycle_step.hpp"

namespace kestrova::wiring {

// The setup step's order, in one place.
const std::vector<LifecycleStep>& setup_steps();

// Runs the steps in order; the first that throws ends the run and its message
// is returned. nullopt on success.
std::optional<std::string> run_setup_steps(const AppHandle& app, const std::vector<LifecycleStep>& steps);

// The setup hook: runs once on the event-loop thread before the first
// command is answered. An error text means start-up fails.
std::optional<std::string> app_setup(const AppHandle& app);

}  // namespace kestrova::wiring
