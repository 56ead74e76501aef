/*
 * Makes random version-4 UUIDs and checks whether text has the shape of a UUID.
 */
#include "base/uuid.hpp"

#include <array>
#include <cctype>
#include <cstdint>

#include "base/secure_random.hpp"

namespace kestrova {

std::string uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    secure_random(bytes);
    // The low four bits stay random: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Only the top two bits are fixed, so 0xFF becomes 0xBF and this digit is 8, 9, a or b.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A dash before these bytes lands at text positions 8, 13, 18 and 23, the ones
        // uuid_shaped() expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// The version and variant digits are not looked at, so a UUID of another version passes too.
bool uuid_shaped(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace kestrova
