#pragma once

#include <string_view>

namespace kestrova {

// Whether the texts are equal, in time that depends only on their lengths, so
// that a token cannot be guessed byte by byte from response times.
bool constant_time_equal(std::string_view given, std::string_view expected);

}  // namespace kestrova
