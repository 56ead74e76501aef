#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::project_cards {

// A request header as the page's URI component encoding wrote it: "%XX"
// becomes its byte, anything else is kept, and the bytes are read as UTF-8
// (invalid sequences replaced). A missing header, or one holding bytes outside
// visible ASCII and tab, reads as the empty text.
std::string percent_decode(const std::optional<std::string_view>& header);

}  // namespace kestrova::project_cards
