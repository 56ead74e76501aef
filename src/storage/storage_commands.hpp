#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::storage {

// The workspaces_* and board_* commands.
std::vector<app::CommandSpec> storage_commands();

}  // namespace kestrova::storage
