#include "orchestrator/text_clip.hpp"

#include <unicode/ustring.h>

namespace kestrova::orchestrator {

std::size_t utf8_floor(std::string_view text, std::size_t limit) {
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
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

std::string clip_text_with_marker(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::string clipped(text.substr(0, utf8_floor(text, limit)));
    clipped += kTruncatedMark;
    return clipped;
}

}  // namespace kestrova::orchestrator
