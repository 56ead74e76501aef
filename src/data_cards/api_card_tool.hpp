#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/bridges/card_tool_reply.hpp"
#include "data_cards/api_request.hpp"

// The tools an agent gets for a linked API card: api_listar and
// api_requisitar. The agent never sees the card's credentials; the call
// applies them.
namespace kestrova::data_cards {

// The tool's answer for the agent, or the error text.
app::CardToolReply api_card_tool(const app::AgentConfigLookup& config_of, const std::string& instance,
                                 const std::string& card, const std::string& tool, const nlohmann::json& args,
                                 const ApiLimits& limits = {});

// The response as the agent reads it: status line, a few headers, the body
// cut at 20,000 bytes.
std::string api_response_digest(const records::ApiResponse& response);

// The object's members in name order as "name=value" pairs joined by "&",
// both percent-encoded; a value that is not a string as its JSON text.
std::string api_query_string(const nlohmann::json& object);

}  // namespace kestrova::data_cards
