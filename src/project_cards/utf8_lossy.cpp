/*
 * Passes the bytes through an ICU UTF-16 string and back, which turns invalid sequences into
 * U+FFFD.
 */
#include "project_cards/utf8_lossy.hpp"

#include <unicode/unistr.h>

namespace kestrova::project_cards {

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

}  // namespace kestrova::project_cards
