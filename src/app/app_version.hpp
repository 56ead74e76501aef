#pragma once

#include <string_view>

namespace kestrova::app {

// This program's version: the project's, as the build gives it.
std::string_view app_version();

}  // namespace kestrova::app
