#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The UTF-8 text without the Unicode white space at either end.
std::string_view unicode_trim(std::string_view text);

// The same, as a text of its own.
std::string unicode_trimmed(std::string_view text);

// Whether the UTF-8 text holds a Unicode white space character.
bool unicode_has_space(std::string_view text);

}  // namespace kestrova
