#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 with the standard alphabet ("+" and "/") and "=" padding.
namespace kestrova {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// The bytes of canonical Base64 text only: padding present and correct, no
// white space or other characters, no non-zero trailing bits. nullopt for
// anything else.
std::optional<std::vector<std::uint8_t>> base64_decode_canonical(std::string_view text);

}  // namespace kestrova
