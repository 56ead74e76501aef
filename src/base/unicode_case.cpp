/*
 * Lower-cases, splits, joins and classifies Unicode text through ICU. Lower-casing passes through
 * ICU's UTF-16 string, while splitting and joining convert directly between UTF-8 and code points.
 * Input that is not valid becomes U+FFFD instead of raising an error.
 */
#include "base/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kestrova {

std::string unicode_lower(std::string_view text) {
    std::string lower;
    // The root locale: no language-specific rules (Turkish dotless i and the like).
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return lower;
}

std::u32string unicode_code_points(std::string_view text) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves i past the sequence it read, at least one byte even when ill-formed, so the loop
        // ends; c is then negative.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string unicode_to_utf8(std::u32string_view characters) {
    std::string out;
    for (char32_t c : characters) {
        char buffer[U8_MAX_LENGTH];
        std::int32_t length = 0;
        UBool error = false;
        // Sets error for surrogates and values above 0x10FFFF; U+00E9 gives the two bytes C3 A9.
        U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
        if (error) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(buffer, static_cast<std::size_t>(length));
        }
    }
    return out;
}

bool unicode_is_alphanumeric(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    // The number categories below add what the Alphabetic property lacks, such as 7 (Nd) or ½
    // (No).
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
    const auto category = u_charType(code);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace kestrova
