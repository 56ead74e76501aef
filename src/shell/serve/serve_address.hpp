#pragma once

#include <optional>

#include "app/updater/program_relaunch.hpp"

// The address serve mode keeps between runs: its port and token, in a file
// only the user can read, so that a page left open connects again to the
// program started after it.
namespace kestrova::shell {

// The address the last serve run kept, if its file holds one.
std::optional<app::ServeAddress> serve_address_read();

// Keeps `address` for the next run; a failure to write only loses that.
void serve_address_keep(const app::ServeAddress& address);

}  // namespace kestrova::shell
