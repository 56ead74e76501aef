#pragma once

#include <string_view>

namespace kestrova::app {

// Whether `candidate` is a later release than `current`, by Semantic
// Versioning 2.0 precedence (a leading "v" is allowed; build metadata is
// ignored). Throws UpdateError for a text that is no such version.
bool version_is_newer(std::string_view candidate, std::string_view current);

}  // namespace kestrova::app
