#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "data_cards/api_request.hpp"
#include "data_cards/api_url.hpp"
#include "records/graph.hpp"

// The tools an agent gets for a linked API card: api_listar and
// api_requisitar. The agent never sees the card's credentials; the call
// applies them.
namespace kestrova::data_cards {

// A copy of an instance's current configuration, or nothing.
using AgentConfigLookup = std::function<std::optional<records::AgentConfig>(const std::string& instance)>;

// The tool's answer for the agent, or the error text.
std::variant<std::string, ApiError> api_card_tool(const AgentConfigLookup& config_of, const std::string& instance,
                                                  const std::string& card, const std::string& tool,
                                                  const nlohmann::json& args, const ApiLimits& limits = {});

// The response as the agent reads it: status line, a few headers, the body
// cut at 20,000 bytes.
std::string api_response_digest(const records::ApiResponse& response);

// The object's members in name order as "name=value" pairs joined by "&",
// both percent-encoded; a value that is not a string as its JSON text.
std::string api_query_string(const nlohmann::json& object);

}  // namespace kestrova::data_cards
