/*
 * Undoes percent-encoding in a single pass over a header value, keeping malformed escapes as they
 * stand.
 */
#include "project_cards/percent_decode.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace kestrova::project_cards {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(const std::optional<std::string_view>& header) {
    if (!header || !std::ranges::all_of(*header, [](char c) { return c == '\t' || (c >= 32 && c <= 126); })) return {};
    const std::string_view value = *header;
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Two characters must follow the "%", so a final "%4" stays as it is. "%C3" gives 12 * 16
        // + 3 = 195, and "%2541" gives "%41", because decoded bytes are not read again.
        const bool escape = value[i] == '%' && i + 2 < value.size();
        const int high = escape ? hex_value(value[i + 1]) : -1;
        const int low = escape ? hex_value(value[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return utf8_lossy(bytes);
}

}  // namespace kestrova::project_cards
