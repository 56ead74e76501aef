/*
 * Checks the UTF-8 helpers: a table pairs each byte string's validity with its repaired form, and
 * direct calls pin how an offset inside a character moves back to that character's start.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

struct Utf8Case {
    const char* label;
    std::string bytes;
    bool valid;
    std::string lossy;
};

TEST(Utf8, ValidityAndLossyRepair) {
    const Utf8Case cases[] = {
        {"empty", "", true, ""},
        {"accents, euro and a four-byte character", "olá €𝄞", true, "olá €𝄞"},
        {"NUL is a character", std::string("\0", 1), true, std::string("\0", 1)},
        {"truncated sequence", "a\xC3", false, "a\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate half", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"stray byte between letters",
         "a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(utf8_valid(c.bytes), c.valid);
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
    }
}

TEST(Utf8, FloorStepsBackToACharacterStart) {
    // The euro sign takes three bytes, so offset 2 is inside it and falls back to 0; behind a
    // one-byte letter, offset 3 falls back to 1. An offset past the end becomes the length.
    EXPECT_EQ(utf8_floor("€", 2), 0u);
    EXPECT_EQ(utf8_floor("a€", 3), 1u);
    EXPECT_EQ(utf8_floor("a€", 4), 4u);
    EXPECT_EQ(utf8_floor("abc", 99), 3u);
}

}  // namespace
}  // namespace kestrova
