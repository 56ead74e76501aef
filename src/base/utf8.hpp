#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// UTF-8 checks and repairs, shared by every subsystem that takes bytes from
// outside (tool output, file names, headers, vault names).
namespace kestrova {

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or stray bytes).
bool utf8_valid(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as UTF-8 text, lossily where its bytes are not UTF-8.
std::string utf8_path(const std::filesystem::path& path);

// The largest character boundary at or below `limit` (the text's length when
// it is shorter).
std::size_t utf8_floor(std::string_view text, std::size_t limit);

// The first `count` characters (code points) of well-formed UTF-8 text.
std::string_view utf8_first_chars(std::string_view text, std::size_t count);

}  // namespace kestrova
