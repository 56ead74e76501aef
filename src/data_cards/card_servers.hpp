#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The entries of the card tool servers (scripts/card-mcp.mjs) an agent's
// adapter starts, one per card it uses through tools.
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

// The handle a card's label gives its server name: small ASCII letters and
// digits, every other run as one "-", no "-" at the ends, at most 24
// characters; `fallback` when nothing is left.
std::string card_server_handle(std::string_view label, std::string_view fallback);

// One server name per label, in order: `prefix` and the label's handle, with
// "-2", "-3"… on the second and later cards that would get a name already
// given (the next free number, so no two servers share a name).
std::vector<std::string> card_server_names(std::string_view prefix, const std::vector<std::string>& labels,
                                           std::string_view fallback);

}  // namespace kestrova::data_cards
