/*
 * Trims and searches UTF-8 text by Unicode white space, decoding the bytes in place.
 */
#include "base/unicode_trim.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrova {

// The result points into the caller's text and is valid only as long as that text is.
std::string_view unicode_trim(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence counts as content: it ends the trim and stays in the result.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    std::int32_t end = length;
    // Never goes below start, so text of white space alone, where start has already reached
    // length, gives an empty view.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool unicode_has_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) return true;
    }
    return false;
}

std::string unicode_trimmed(std::string_view text) { return std::string(unicode_trim(text)); }

}  // namespace kestrova
