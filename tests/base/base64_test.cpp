/*
 * Checks the base64 encoder and the canonical decoder against fixed strings, then against each
 * other. The decoder answers an optional: a value for text the encoder could have written, empty
 * for other text. The round trip therefore also shows that the encoder's output is in canonical
 * form.
 */
#include <gtest/gtest.h>

#include "base/base64.hpp"

namespace kestrova {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64_encode(bytes("")), "");
    EXPECT_EQ(base64_encode(bytes("f")), "Zg==");
    EXPECT_EQ(base64_encode(bytes("fo")), "Zm8=");
    EXPECT_EQ(base64_encode(bytes("foo")), "Zm9v");
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
}

TEST(Base64, DecodesCanonicalTextOnly) {
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    };
    // In `Zh==` the h is 33, binary 100001: its top two bits finish the byte for "f", and the
    // other four must be zero. Only g, 32, leaves them so.
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9vYmFy", "foobar"},
        {"Zg", std::nullopt},      // padding missing
        {"Zg=", std::nullopt},     // padding short
        {"Zh==", std::nullopt},    // non-zero trailing bits
        {"Zm9=", std::nullopt},    // non-zero trailing bits
        {" Zg==", std::nullopt},   // white space
        {"Zg==\n", std::nullopt},  // white space
        {"Zm9v\nYmFy", std::nullopt},
        {"Zg==Zg==", std::nullopt},  // padding inside
        {"====", std::nullopt},
        {"Z===", std::nullopt},
        {"-_8=", std::nullopt},  // URL-safe alphabet
        {"Zm9v!mFy", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = base64_decode_canonical(c.text);
        if (c.decoded) {
            // Stops the test on an empty answer, since the next line dereferences it.
            ASSERT_TRUE(decoded) << c.text;
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.decoded) << c.text;
        } else {
            EXPECT_FALSE(decoded) << c.text;
        }
    }
}

TEST(Base64, RoundTripsEveryLength) {
    std::vector<std::uint8_t> data;
    for (int n = 0; n < 70; ++n) {
        auto decoded = base64_decode_canonical(base64_encode(data));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, data);
        // Grows the data after the check, so lengths 0 to 69 are covered, with each remainder of
        // three. The cast wraps the value modulo 256.
        data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

}  // namespace
}  // namespace kestrova
