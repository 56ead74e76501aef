#pragma once

#include <filesystem>

// The marker "onboarding-done" in the application data folder: once it
// exists the page skips its welcome tour.
namespace kestrova::app {

// The application data folder; throws DataFolderError when it cannot be resolved.
std::filesystem::path onboarding_marker_path();

// Whether the marker exists as a regular file of this user (not a link).
// Command onboarding_seen.
bool onboarding_seen();

// Writes the current time in whole seconds since the epoch as the marker's
// whole content. Throws UserError with the system's description.
// Command onboarding_mark_seen.
void onboarding_mark_seen();

}  // namespace kestrova::app
