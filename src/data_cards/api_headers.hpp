#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The header list of one API call: names unique under ASCII case folding, in
// the order they go out.
namespace kestrova::data_cards {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Adds (trimmed name, value), replacing any header of that name; a blank name
// is left out. Returns the message for a name that is not an HTTP token, longer
// than 256 bytes or one the connection itself must set (Host, Content-Length,
// Transfer-Encoding, Connection, Upgrade, TE, Trailer), or for a value with
// NUL, LF or CR.
std::optional<std::string> request_header_set(HeaderList& headers, std::string_view name, const std::string& value);

bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace kestrova::data_cards
