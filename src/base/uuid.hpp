#pragma once

#include <string>

namespace kestrova {

// A random version-4 UUID, lower-case and hyphenated (36 characters).
// Throws RandomSourceError (base/secure_random.hpp).
std::string uuid_v4();

}  // namespace kestrova
