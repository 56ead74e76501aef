#pragma once

#include <string>

namespace kestrova::terminals {

// The OpenCode program: its own installer's copy under the home folder, then
// Bun's, then the first on PATH; the bare name when none is found.
std::string find_opencode_executable();

}  // namespace kestrova::terminals
