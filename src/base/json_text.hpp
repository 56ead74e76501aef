#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrova {

// The text member `key` of an object; absent, not a text, or not an object
// reads as the empty text.
std::string json_text(const nlohmann::json& object, std::string_view key);

}  // namespace kestrova
