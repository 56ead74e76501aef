#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::data_cards {

// The api_*, database_* and browser_* commands.
std::vector<app::CommandSpec> data_card_commands();

}  // namespace kestrova::data_cards
