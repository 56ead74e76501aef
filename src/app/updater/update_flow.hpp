#pragma once

#include <functional>
#include <string>

#include "app/channel.hpp"
#include "app/pending_update.hpp"
#include "app/updater/updater_settings.hpp"

// The bodies of update_check and update_install.
namespace kestrova::app {

// Asks the endpoint for a newer release and keeps the outcome in `pending`;
// answers null or {"notes": ..., "version": ...}. Throws UpdateError; a
// failed check keeps the update an earlier one found, marked with its failure.
std::string update_check(PendingUpdate& pending, UpdaterSettings settings);

// Acts only on what the last check found: refuses after a failed check, and,
// before any download, an install the updater cannot replace; else
// downloads the pending update with progress messages on `channel`, then the
// installing message, and installs it: `exit_cleanup` runs and the new
// program replaces this one. Throws UserError; the update stays pending.
std::string update_install(PendingUpdate& pending, Channel& channel, const std::function<void()>& exit_cleanup);

}  // namespace kestrova::app
