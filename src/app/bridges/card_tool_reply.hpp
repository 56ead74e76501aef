#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "records/graph.hpp"

// What a card kind's tool answers an agent through the consult bridge, and
// how the tool finds the configuration of the instance that called it.
namespace kestrova::app {

struct ConsultError {
    std::string text;
};
using CardToolReply = std::variant<std::string, ConsultError>;

// A copy of the instance's current configuration; nothing when there is none.
using AgentConfigLookup = std::function<std::optional<records::AgentConfig>(const std::string& instance)>;

}  // namespace kestrova::app
