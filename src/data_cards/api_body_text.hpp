#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// How an API response body is shown to the user and to agents.
namespace kestrova::data_cards {

// The text cut to at most `limit` bytes on a character boundary, and whether
// it was cut. No marker is added.
std::pair<std::string, bool> text_clip_bytes(std::string_view text, std::size_t limit);

// JSON text re-indented by two spaces, object members in byte order of their
// keys with the last of a repeated key kept, and every number written as it
// came; nothing when the text is not one JSON value.
std::optional<std::string> json_reindent(std::string_view text);

// The body's text: empty for no bytes, a placeholder for binary content,
// re-indented JSON for a whole JSON body, else the bytes decoded lossily.
std::string api_body_text(std::string_view bytes, const std::string& content_type, bool truncated);

}  // namespace kestrova::data_cards
