#pragma once

#include <cstddef>
#include <string_view>

namespace kestrova::terminals {

// The byte length of the control character (C0, DEL or C1, in UTF-8) that
// starts at `at`; 0 when another character starts there.
inline std::size_t control_character_at(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace kestrova::terminals
