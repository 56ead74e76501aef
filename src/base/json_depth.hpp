#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// One nesting limit for every JSON value the program takes in, keeps or writes:
// the file reader stops at 128 levels, so nothing deeper may ever be stored,
// and values are never deep enough to exhaust the stack of the recursive writer.
namespace kestrova {

// Levels of arrays and objects: a scalar has none, [] one, [[]] two.
inline constexpr std::size_t kMaxJsonDepth = 127;

// The value's levels, counted without recursion.
std::size_t json_depth(const nlohmann::json& value);

// Parses JSON text; a value nested deeper than `max_depth` levels is dropped
// and reported in `too_deep`. Throws nlohmann::json::parse_error on bad syntax.
nlohmann::json json_parse_bounded(std::string_view text, std::size_t max_depth, bool& too_deep);

}  // namespace kestrova
