/*
 * Builds the wording of the reader's messages. These functions only return strings; throwing, and
 * adding a position for parsed text, is done by the nodes' fail().
 */
#include "base/record/read_error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kestrova::records {

std::string missing_field_message(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

// `text` goes in as it stands, without the escaping that found_string() applies.
std::string unknown_variant_message(std::string_view text, const std::vector<std::string_view>& values) {
    return fmt::format("unknown variant `{}`, expected {}", text, variant_list(values));
}

std::string duplicate_field_message(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string variant_list(const std::vector<std::string_view>& values) {
    switch (values.size()) {
        case 0:
            return "there are no variants";
        case 1:
            return fmt::format("`{}`", values[0]);
        case 2:
            return fmt::format("`{}` or `{}`", values[0], values[1]);
        // Three or more values are joined with commas, as in "one of `a`, `b`, `c`".
        default: {
            std::string out = "one of ";
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i) out += ", ";
                out += fmt::format("`{}`", values[i]);
            }
            return out;
        }
    }
}

// Dumping through JSON adds the quotes and escapes inner quotes and control characters. The
// replace handler swaps invalid UTF-8 for U+FFFD; the default handler would throw a different
// exception in place of the reader's message.
std::string found_string(std::string_view text) {
    return "string " + nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The JSON dump keeps a fraction on whole numbers, so 1 shows as `1.0` and is not mistaken for an
// integer.
std::string found_float(double value) { return fmt::format("floating point `{}`", nlohmann::json(value).dump()); }

}  // namespace kestrova::records
