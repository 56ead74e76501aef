#pragma once

#include <string>
#include <string_view>

// Unicode case and character classes through ICU, for matching tool output
// and names whatever their script.
namespace kestrova {

// The text with the full Unicode lower-case mapping (one character may become
// several); ill-formed UTF-8 sequences become U+FFFD.
std::string unicode_lower(std::string_view text);

// The text's characters; ill-formed sequences become U+FFFD.
std::u32string unicode_code_points(std::string_view text);

// The characters as UTF-8.
std::string unicode_to_utf8(std::u32string_view characters);

// Alphabetic or numeric (Nd, Nl, No) in the Unicode sense.
bool unicode_is_alphanumeric(char32_t c);

}  // namespace kestrova
