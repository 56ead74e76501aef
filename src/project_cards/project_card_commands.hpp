#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::project_cards {

// The log_*, code_*, docker_* and folder_* commands and attachment_save.
std::vector<app::CommandSpec> project_card_commands();

}  // namespace kestrova::project_cards
