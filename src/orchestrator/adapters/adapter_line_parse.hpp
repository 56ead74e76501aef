#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// What an adapter writes on its standard output: one JSON object per line.
namespace kestrova::orchestrator {

// Deeper JSON on standard output is not read: writing it back would overflow
// the stack.
inline constexpr int kAdapterJsonDepthLimit = 128;

// One line of an adapter's output: "type" when it is a text, else ""; "payload", else null.
struct AdapterEvent {
    std::string type;
    nlohmann::json payload;
};

// Nothing for a line that is not JSON, or nests deeper than the limit.
std::optional<AdapterEvent> parse_adapter_line(const std::string& line);

}  // namespace kestrova::orchestrator
