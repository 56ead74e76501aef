/*
 * Checks lower-casing of UTF-8 text and the test for letters and numbers on single code points.
 * Both go beyond ASCII: lower-casing may change the length of the text and depends on the place in
 * a word.
 */
#include "base/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

TEST(UnicodeCase, FullLowerCaseMapping) {
    struct Case {
        const char* label;
        std::string text;
        std::string lower;
    };
    // U+0130, bytes C4 B0, becomes i plus the combining dot U+0307, so two bytes grow to three. A
    // capital sigma ending a word gives CF 82, not the usual CF 83. The ill-formed row splits its
    // literals because \xFF followed by B would be read as one longer hex escape.
    const Case cases[] = {
        {"ASCII", "Rate Limit EXCEEDED", "rate limit exceeded"},
        {"Portuguese accents", "LIMITE DE USO ATINGIDO — ÇÃO", "limite de uso atingido — ção"},
        {"a capital that becomes two characters", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
        {"final sigma in a word", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},
        {"typographic apostrophe kept", "You\xE2\x80\x99ve", "you\xE2\x80\x99ve"},
        {"ill-formed bytes become U+FFFD",
         "A\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(unicode_lower(c.text), c.lower);
    }
}

TEST(UnicodeCase, AlphanumericIsLettersAndEveryKindOfNumber) {
    struct Case {
        char32_t c;
        bool alphanumeric;
    };
    const Case cases[] = {
        {U'a', true},      {U'Z', true},       {U'7', true},
        {U'ç', true},      {U'Ω', true},       {U'\u2167', true},  // Ⅷ
        {U'\u00BD', true},                                         // ½
        {U'\u0663', true},                                         // Arabic-Indic three
        {U' ', false},     {U'·', false},      {U'\u2500', false},
        {U'\x1B', false},  {U'\u2019', false}, {U'/', false},
    };
    for (const auto& c : cases) {
        // Cast to an integer so that a failing row is named by its code point number.
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(unicode_is_alphanumeric(c.c), c.alphanumeric);
    }
}

}  // namespace
}  // namespace kestrova
