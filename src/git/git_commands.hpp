#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::git {

// The git_*, github_* and ide_* commands.
std::vector<app::CommandSpec> git_commands();

}  // namespace kestrova::git
