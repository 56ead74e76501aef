#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::project_cards {

// The code viewer's code_* commands.
std::vector<app::CommandSpec> code_card_commands();

}  // namespace kestrova::project_cards
