/*
 * Checks, repairs and cuts UTF-8 text, using ICU for the first two and the top two bits of each
 * byte to find where characters start for the cuts.
 */
#include "base/utf8.hpp"

#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace kestrova {

bool utf8_valid(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    // Preflight only: ICU reports ill-formed input without converting it.
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
    // With no buffer, good text ends in an overflow status, so only the two ill-formed codes count
    // as failure.
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

std::string utf8_lossy(std::string_view bytes) {
    // Well-formed bytes are copied as they are, sparing the trip through UTF-16.
    if (utf8_valid(bytes)) return std::string(bytes);
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

std::size_t utf8_floor(std::string_view text, std::size_t limit) {
    // Also keeps text[limit] below within bounds.
    if (limit >= text.size()) return text.size();
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    // For the bytes 61 C3 A9 and limit 2, text[2] is a continuation byte, so the result is 1.
    return limit;
}

std::string_view utf8_first_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

std::string utf8_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace kestrova
