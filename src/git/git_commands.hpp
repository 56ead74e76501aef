#pragma once

#include <vector>

#include "app/commands/command.hpp"
#include "git/ai_plan.hpp"

namespace kestrova::git {

// The git_*, github_* and ide_* commands; the AI planner over `ai`.
std::vector<app::CommandSpec> git_commands(AiPlanServices ai);

}  // namespace kestrova::git
