#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

// What every way of starting a child shares: its environment and the program
// file its own PATH finds.
namespace kestrova::platform {

// Our environment less the variables the launch removes or sets, then the
// ones it sets and the launch's mark.
std::vector<std::string> child_environment(const ProcessSpec& launch, std::string_view mark);

// argv[0] as given when it holds a '/', else the first executable on the
// child's own PATH (a shell would look there too); nullopt when there is none.
std::optional<std::string> program_path(const ProcessSpec& launch);

}  // namespace kestrova::platform
