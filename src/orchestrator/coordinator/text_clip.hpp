#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts handed to agents or the page are cut on a character boundary and
// say that they were cut.
namespace kestrova::orchestrator {

inline constexpr std::string_view kTruncatedMark = "\n[conteúdo truncado]";

// The text itself when it is at most `limit` bytes long; otherwise its first
// bytes up to a character boundary followed by kTruncatedMark.
std::string clip_text_with_marker(std::string_view text, std::size_t limit);

// The text itself up to 10,000 bytes; otherwise its first 6,666 and last
// 3,333 bytes (on character boundaries) around a note that the middle was left out.
std::string clip_text_10k(std::string_view text);

}  // namespace kestrova::orchestrator
