#pragma once

#include <variant>

#include <nlohmann/json.hpp>

#include "app/commands/command_definition.hpp"
#include "app/frontend.hpp"

namespace kestrova::app {

// What the page sent: an argument object or a raw body.
using Payload = std::variant<nlohmann::json, RawBody>;

// Reads the command's arguments by its table row. Channels are opened on
// `frontend` for `session`. Throws CommandError with the argument error's text.
Args read_arguments(const CommandSpec& command, const Payload& payload, Frontend& frontend, SessionId session);

}  // namespace kestrova::app
