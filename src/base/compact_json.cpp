#include "base/compact_json.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrova {

namespace {

using nlohmann::json;

std::string library_dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// What each byte becomes inside a JSON string: 0 itself, 1 a short escape,
// 2 a \u00XX escape.
constexpr std::array<std::uint8_t, 256> kEscape = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 2;
    for (unsigned char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) table[c] = 1;
    return table;
}();

char short_escape(unsigned char c) {
    switch (c) {
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return static_cast<char>(c);  // the quote and the backslash stand for themselves
    }
}

// Whether none of the eight bytes of `word` needs a look of its own: no
// escape and no byte of a multi-byte character.
bool plain_word(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHigh;
    return ((word & kHigh) | control | zero_byte(word ^ ('"' * kOnes)) | zero_byte(word ^ ('\\' * kOnes))) == 0;
}

// The length of the well-formed UTF-8 character at `i` (its lead byte is not
// ASCII), or 0 when the bytes there are ill-formed.
std::size_t character_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    const auto trail = [](unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return c >= low && c <= high;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return trail(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlongs (E0 80..9F) and no surrogates (ED A0..BF).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return trail(byte(1), low, high) && trail(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlongs (F0 80..8F) and nothing past U+10FFFF (F4 90..).
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return trail(byte(1), low, high) && trail(byte(2)) && trail(byte(3)) ? 4 : 0;
    }
    return 0;
}

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void value(const json& value) {
        switch (value.type()) {
            case json::value_t::null:
                out_ += "null";
                return;
            case json::value_t::boolean:
                out_ += value.get_ref<const bool&>() ? "true" : "false";
                return;
            case json::value_t::number_integer:
                number(value.get_ref<const json::number_integer_t&>());
                return;
            case json::value_t::number_unsigned:
                number(value.get_ref<const json::number_unsigned_t&>());
                return;
            case json::value_t::string:
                string(value.get_ref<const std::string&>());
                return;
            case json::value_t::array:
                array(value);
                return;
            case json::value_t::object:
                object(value);
                return;
            // Floats keep the library's own shortest form; binary and
            // discarded values never appear in what the program writes.
            default:
                out_ += library_dump(value);
                return;
        }
    }

private:
    template <typename Number>
    void number(Number number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        out_.append(digits, end);
    }

    void string(std::string_view text) {
        const std::size_t mark = out_.size();
        out_ += '"';
        std::size_t run = 0;  // the start of the bytes not yet copied
        std::size_t i = 0;
        while (i < text.size()) {
            if (i + 8 <= text.size()) {
                std::uint64_t word;
                std::memcpy(&word, text.data() + i, 8);
                if (plain_word(word)) {
                    i += 8;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                const std::size_t length = character_length(text, i);
                if (length == 0) {
                    // Ill-formed text is rare: the library's repair decides its bytes.
                    out_.resize(mark);
                    out_ += library_dump(json(std::string(text)));
                    return;
                }
                i += length;
                continue;
            }
            if (kEscape[c] == 0) {
                ++i;
                continue;
            }
            out_.append(text.data() + run, i - run);
            run = ++i;
            if (kEscape[c] == 1) {
                const char escape[2] = {'\\', short_escape(c)};
                out_.append(escape, 2);
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out_.append(escape, 6);
            }
        }
        out_.append(text.data() + run, text.size() - run);
        out_ += '"';
    }

    void array(const json& value) {
        out_ += '[';
        bool first = true;
        for (const json& element : value.get_ref<const json::array_t&>()) {
            if (!first) out_ += ',';
            first = false;
            this->value(element);
        }
        out_ += ']';
    }

    void object(const json& value) {
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
            if (!first) out_ += ',';
            first = false;
            string(key);
            out_ += ':';
            this->value(member);
        }
        out_ += '}';
    }

    std::string& out_;
};

}  // namespace

std::string compact_json(const nlohmann::json& value) {
    std::string out;
    Writer(out).value(value);
    return out;
}

}  // namespace kestrova
