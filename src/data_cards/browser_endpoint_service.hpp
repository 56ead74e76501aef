#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/bridges/card_tool_reply.hpp"
#include "app/bridges/consult_bindings.hpp"

// What the browser bridge answers a browser tool server: its card's DevTools
// endpoint, the browser started first when it is not running (the page sees
// "starting", then the browser or the error). Only while the instance's
// current configuration links the card: the tool server asks before every
// call, so an unlinked card is out of the agent's reach at once.
namespace kestrova::data_cards {

inline constexpr const char* kBrowserUnlinked = "Este card de navegador não está mais ligado a você.";

nlohmann::json browser_bridge_answer(const app::AgentConfigLookup& config_of, const app::ConsultBinding& bound,
                                     const std::string& id, const std::string& url);

// Hands the answer to the browser bridge.
void browser_bridge_service_register(app::AgentConfigLookup config_of);

}  // namespace kestrova::data_cards
