#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

// What the browser bridge answers a browser tool server: its card's DevTools
// endpoint, the browser started first when it is not running (the page sees
// "starting", then the browser or the error).
namespace kestrova::data_cards {

nlohmann::json browser_bridge_answer(const std::string& bound_card, const std::string& id, const std::string& url);

// Hands the answer to the browser bridge.
void browser_bridge_service_register();

}  // namespace kestrova::data_cards
