#include "project_cards/strip_ansi.hpp"

#include "base/unicode_case.hpp"

namespace kestrova::project_cards {

namespace {

constexpr char32_t kEsc = 0x1b;
constexpr char32_t kBel = 0x07;

bool dropped_control(char32_t c, bool keep_line_feeds) {
    if (c == U'\t' || (keep_line_feeds && c == U'\n')) return false;
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Plain output (no byte below 0x20 but TAB, no DEL, no C1 lead byte) needs no pass.
bool is_plain(std::string_view text, bool keep_line_feeds) {
    for (const char byte : text) {
        const auto b = static_cast<unsigned char>(byte);
        if (b == '\t' || (keep_line_feeds && b == '\n')) continue;
        if (b < 0x20 || b == 0x7f || b == 0xc2) return false;
    }
    return true;
}

}  // namespace

std::string strip_ansi(std::string_view text, bool keep_line_feeds) {
    if (is_plain(text, keep_line_feeds)) return std::string(text);
    const std::u32string in = unicode_code_points(text);
    std::u32string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (c != kEsc) {
            if (!dropped_control(c, keep_line_feeds)) out.push_back(c);
            continue;
        }
        if (++i >= in.size()) break;
        if (in[i] == U'[') {
            while (++i < in.size() && !(in[i] >= 0x40 && in[i] <= 0x7e)) {
            }
        } else if (in[i] == U']') {
            // Ends at BEL or ESC "\"; an ESC before anything else does not end it.
            while (++i < in.size()) {
                if (in[i] == kBel) break;
                if (in[i] == kEsc && i + 1 < in.size() && in[i + 1] == U'\\') {
                    ++i;
                    break;
                }
            }
        }
    }
    return unicode_to_utf8(out);
}

}  // namespace kestrova::project_cards
