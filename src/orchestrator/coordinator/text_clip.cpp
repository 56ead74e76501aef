/*
 * Shortens long texts to their head, or to head and tail, by byte counts adjusted to UTF-8
 * boundaries.
 */
#include "orchestrator/coordinator/text_clip.hpp"

#include "base/utf8.hpp"

namespace kestrova::orchestrator {

std::string clip_text_with_marker(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // The marker comes on top of the limit, so the result can be longer than `limit`.
    std::string clipped(text.substr(0, utf8_floor(text, limit)));
    clipped += kTruncatedMark;
    return clipped;
}

std::string clip_text_10k(std::string_view text) {
    constexpr std::size_t kWhole = 10'000, kHead = 6'666, kTail = 3'333;
    if (text.size() <= kWhole) return std::string(text);
    // At 10,001 bytes the tail starts at 6,668, past the head's end; skipping continuation bytes
    // only shortens it.
    std::size_t tail = text.size() - kTail;
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
    std::string clipped(text.substr(0, utf8_floor(text, kHead)));
    clipped += "\n[… trecho do meio omitido …]\n";
    clipped += text.substr(tail);
    return clipped;
}

}  // namespace kestrova::orchestrator
