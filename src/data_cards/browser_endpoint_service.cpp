#include "data_cards/browser_endpoint_service.hpp"

#include <nlohmann/json.hpp>

#include "app/bridges/bridge_request.hpp"
#include "app/bridges/browser_bridge.hpp"
#include "data_cards/browser_program.hpp"
#include "data_cards/browser_registry.hpp"

namespace kestrova::data_cards {

using nlohmann::json;

json browser_bridge_answer(const std::string& bound_card, const std::string& id, const std::string& url) {
    if (!browser_card_id_valid(id)) return {{"error", kBrowserInvalidCard}};
    // A server's token stands for its own card only.
    if (id != bound_card) return {{"error", app::kBridgeNotBound}};
    const bool announced = !browser_endpoint(id);
    if (announced) browser_event_emit({{"endpoint", nullptr}, {"id", id}, {"starting", true}});
    try {
        const auto endpoint = browser_launch(id, url);
        return {{"port", endpoint.port}, {"ws", endpoint.ws}};
    } catch (const std::exception& e) {
        if (announced) browser_event_emit({{"endpoint", nullptr}, {"error", e.what()}, {"id", id}});
        return {{"error", e.what()}};
    }
}

void browser_bridge_service_register() { app::browser_bridge_register(browser_bridge_answer); }

}  // namespace kestrova::data_cards
