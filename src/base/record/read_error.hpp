#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::records {

// A failed read of a record. The message reaches the user unchanged (a command's
// argument error, a file's load error), so its wording is fixed.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string missing_field_message(std::string_view key);
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t length, std::string_view expected);
std::string unknown_variant_message(std::string_view text, const std::vector<std::string_view>& values);
std::string duplicate_field_message(std::string_view key);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are no variants" for none.
std::string variant_list(const std::vector<std::string_view>& values);

// The found parts of a message for values that are not containers.
std::string found_string(std::string_view text);
std::string found_float(double value);

}  // namespace kestrova::records
