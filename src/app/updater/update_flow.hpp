#pragma once

#include <string>

#include "app/app_handle.hpp"
#include "app/channel.hpp"
#include "app/pending_update.hpp"
#include "app/updater/updater_settings.hpp"

// The bodies of update_check and update_install.
namespace kestrova::app {

// Asks the endpoint for a newer release and keeps the outcome in `pending`;
// answers null or {"notes": ..., "version": ...}. Throws CommandError with
// the updater's text; a failed check leaves `pending` as it was.
std::string update_check(PendingUpdate& pending, UpdaterSettings settings);

// Downloads the pending update with progress messages on `channel`, then the
// installing message, and installs it: the exit clean-up of `app` runs and
// the new program replaces this one. Throws CommandError; the update stays
// pending.
std::string update_install(const AppHandle& app, PendingUpdate& pending, Channel& channel);

}  // namespace kestrova::app
