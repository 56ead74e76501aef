#include "app/bridges/loopback_bridges.hpp"

#include <nlohmann/json.hpp>

#include "app/bridges/assistant_bridge.hpp"
#include "app/bridges/bridge_request.hpp"
#include "app/bridges/browser_bridge.hpp"
#include "app/bridges/connection_slots.hpp"
#include "app/bridges/consult_bridge.hpp"

namespace kestrova::app {

namespace {

enum class Bridge { browser, consult, assistant };

// How long each bridge's request line may be; every bridge waits for it no
// longer than a connection may hold a slot unauthenticated.
BridgeLimits limits_of(Bridge bridge) {
    switch (bridge) {
        case Bridge::browser:
            return {kRequestDeadline, 4'096};
        case Bridge::consult:
            return {kRequestDeadline, 1'048'576};
        case Bridge::assistant:
            return {kRequestDeadline, 262'144};
    }
    return {};
}

// Each bridge takes the tokens of its tool servers' bindings.
BridgeHandler handler_of(Bridge bridge) {
    if (bridge == Bridge::consult)
        return [limits = limits_of(bridge)](BridgeConnection connection, const std::string&) {
            consult_bridge_handle(std::move(connection), consult_bindings(), limits);
        };
    if (bridge == Bridge::browser)
        return [limits = limits_of(bridge)](BridgeConnection connection, const std::string&) {
            browser_bridge_connection(std::move(connection), consult_bindings(), limits);
        };
    return [limits = limits_of(bridge)](BridgeConnection connection, const std::string&) {
        assistant_bridge_serve(std::move(connection), assistant_bindings(), limits);
    };
}

// One cell per bridge: a function-local static is started once, makes
// concurrent first callers wait, and is tried again when its start throws.
template <Bridge bridge>
const BridgeEndpoint* bridge_cell() {
    static const std::optional<BridgeEndpoint> cell = start_loopback_bridge(handler_of(bridge));
    return cell ? &*cell : nullptr;
}

}  // namespace

const BridgeEndpoint* loopback_bridge_browser() { return bridge_cell<Bridge::browser>(); }
const BridgeEndpoint* loopback_bridge_consult() { return bridge_cell<Bridge::consult>(); }
const BridgeEndpoint* loopback_bridge_assistant() { return bridge_cell<Bridge::assistant>(); }

}  // namespace kestrova::app
