#pragma once

#include <variant>

#include <nlohmann/json.hpp>

#include "app/commands/command.hpp"
#include "app/frontend.hpp"

namespace kestrova::app {

// What the page sent: an argument object or a raw body.
using Payload = std::variant<nlohmann::json, RawBody>;

// Reads the command's arguments by its table row. Channels are opened on
// `frontend` for `session`. Throws UserError with the argument error's text.
ArgValues read_arguments(const CommandSpec& command, const Payload& payload,
                         const std::shared_ptr<FrontendLink>& frontend, SessionId session);

}  // namespace kestrova::app
