#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// A random version-4 UUID, lower-case and hyphenated (36 characters).
// Throws RandomSourceError (base/secure_random.hpp).
std::string uuid_v4();

// Whether the text is 8-4-4-4-12 hexadecimal digits, in either case.
bool uuid_shaped(std::string_view text);

}  // namespace kestrova
