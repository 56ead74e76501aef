#pragma once

#include <memory>
#include <vector>

#include "app/commands/command.hpp"
#include "project_cards/log_cards.hpp"

namespace kestrova::project_cards {

// The log_*, code_*, docker_* and folder_* commands and attachment_save; the
// log commands work on `logs`.
std::vector<app::CommandSpec> project_card_commands(std::shared_ptr<LogCards> logs);

}  // namespace kestrova::project_cards
