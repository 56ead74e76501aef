/*
 * Answers a tool server's request for its card's browser with a port and WebSocket address, or
 * with an error text, as JSON. The id's form, the binding and the current links are checked in
 * turn before browser_launch is reached, so a refused request starts nothing.
 */
#include "data_cards/browser_endpoint_service.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/bridges/bridge_request.hpp"
#include "app/bridges/browser_bridge.hpp"
#include "data_cards/browser_program.hpp"
#include "data_cards/browser_registry.hpp"

namespace kestrova::data_cards {

using nlohmann::json;

json browser_bridge_answer(const app::AgentConfigLookup& config_of, const app::ConsultBinding& bound,
                           const std::string& id, const std::string& url) {
    if (!browser_card_id_valid(id)) return {{"error", kBrowserInvalidCard}};
    // A server's token stands for its own card only.
    if (id != bound.card) return {{"error", app::kBridgeNotBound}};
    const auto agent = config_of(bound.agent);
    if (!agent) return {{"error", "Instância não encontrada."}};
    if (std::none_of(agent->browsers.begin(), agent->browsers.end(),
                     [&](const records::BrowserLink& card) { return card.id == id; }))
        return {{"error", kBrowserUnlinked}};
    // browser_endpoint also forgets a browser that has ended, so a crashed one counts as not
    // running and its restart is announced. For a live one the page gets no "starting".
    const bool announced = !browser_endpoint(id);
    if (announced) browser_event_emit({{"endpoint", nullptr}, {"id", id}, {"starting", true}});
    try {
        const auto endpoint = browser_launch(id, url);
        return {{"port", endpoint.port}, {"ws", endpoint.ws}};
    } catch (const std::exception& e) {
        // Sent only to close a "starting" that this call sent. On success nothing is emitted here,
        // because registering the browser emits its endpoint.
        if (announced) browser_event_emit({{"endpoint", nullptr}, {"error", e.what()}, {"id", id}});
        return {{"error", e.what()}};
    }
}

void browser_bridge_service_register(app::AgentConfigLookup config_of) {
    // The lookup is moved into the closure, so it outlives this call and serves later requests.
    app::browser_bridge_register([config_of = std::move(config_of)](const app::ConsultBinding& bound,
                                                                    const std::string& id, const std::string& url) {
        return browser_bridge_answer(config_of, bound, id, url);
    });
}

}  // namespace kestrova::data_cards
