#pragma once

#include "app/commands/command_table.hpp"

namespace kestrova::wiring {

// Every command of the program, feature by feature in the page's contract
// order. Throws std::logic_error for a name declared twice.
app::CommandTable command_table();

}  // namespace kestrova::wiring
