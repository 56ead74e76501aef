/*
 * Returns the version text that the build supplies as KESTROVA_VERSION.
 */
#include "app/app_version.hpp"

namespace kestrova::app {

std::string_view app_version() { return KESTROVA_VERSION; }

}  // namespace kestrova::app
