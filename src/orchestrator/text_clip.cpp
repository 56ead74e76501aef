/*
 * Cuts text to byte limits without splitting a UTF-8 character, and repairs ill-formed UTF-8.
 * Limits count bytes of the original text, so the mark added at a cut comes on top of them. Text
 * already within its limit is returned whole.
 */
#include "orchestrator/text_clip.hpp"

#include <unicode/ustring.h>

namespace kestrova::orchestrator {

std::size_t utf8_floor(std::string_view text, std::size_t limit) {
    // Also keeps text[limit] in range below. With "aé" (3 bytes) and limit 2, text[2] is a
    // continuation byte, so the result is 1.
    if (limit >= text.size()) return text.size();
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    return limit;
}

bool is_valid_utf8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    // Preflight only: ICU reports ill-formed input (overlongs, surrogates, stray bytes).
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
    // A valid, non-empty text still ends in a buffer overflow status here because the capacity is
    // 0, so only the two ill-formed codes count as failure.
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

std::string utf8_replace_invalid(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t units = 0;
    const auto size = static_cast<std::int32_t>(text.size());
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), size, 0xFFFD, nullptr, &status);
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    // The sizing call leaves an overflow status behind, and ICU does nothing when it is entered
    // with a failure status.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), units, nullptr, text.data(), size, 0xFFFD, nullptr, &status);
    std::int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &bytes, wide.data(), units, &status);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), bytes, nullptr, wide.data(), units, &status);
    return out;
}

std::string clip_text_with_marker(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::string clipped(text.substr(0, utf8_floor(text, limit)));
    clipped += kTruncatedMark;
    return clipped;
}

std::string clip_text_10k(std::string_view text) {
    constexpr std::size_t kWhole = 10'000, kHead = 6'666, kTail = 3'333;
    if (text.size() <= kWhole) return std::string(text);
    // The tail start moves forward, not back, so the tail never exceeds kTail: 12,000 bytes keep
    // the first 6,666 and those from 8,667 on.
    std::size_t tail = text.size() - kTail;
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
    std::string clipped(text.substr(0, utf8_floor(text, kHead)));
    clipped += "\n[… trecho do meio omitido …]\n";
    clipped += text.substr(tail);
    return clipped;
}

}  // namespace kestrova::orchestrator
