#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::accounts {

// The account_*, cursor_*, ai_provider* and opencode_* commands.
std::vector<app::CommandSpec> account_commands();

}  // namespace kestrova::accounts
