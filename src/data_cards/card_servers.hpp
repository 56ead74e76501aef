#pragma once

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

// The entries of the card tool servers (scripts/card-mcp.mjs) an agent's
// adapter starts, one per card it uses through tools; their names come from
// project_cards/card_server_names.hpp.
namespace kestrova::data_cards {

inline constexpr int kCardServerTimeoutSeconds = 180;

// (server definition, card entry), or nothing when the consult bridge cannot
// run. The definition is {args, command, env, name, timeout}: the server's
// token, bound to this instance, kind and card, travels in env only, since
// every local user can read a command line.
std::optional<std::pair<nlohmann::json, nlohmann::json>> card_mcp_server_entry(const std::string& instance,
                                                                               const std::string& kind,
                                                                               const std::string& card,
                                                                               const std::string& name,
                                                                               const std::string& about);

}  // namespace kestrova::data_cards
