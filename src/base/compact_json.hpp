#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrova {

// The value as compact JSON text, byte for byte what
// value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) writes
// (keys in byte order, UTF-8 kept, ill-formed bytes replaced by U+FFFD), but
// copying clean runs of text whole instead of one character at a time: the
// workspace file and the page's messages are mostly such runs.
std::string compact_json(const nlohmann::json& value);

}  // namespace kestrova
