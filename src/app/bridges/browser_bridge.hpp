#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/bridges/bridge_connection.hpp"
#include "app/bridges/bridge_request.hpp"
#include "app/bridges/consult_bindings.hpp"

// The browser bridge's requests: a browser tool server asks for its card's
// DevTools endpoint. Its token is bound to one instance and one browser
// card (kind "browser" in the bindings) and serves that card only.
namespace kestrova::app {

inline constexpr const char* kBrowserBindingKind = "browser";

// The browser cards' answer for a request naming (card id, start page) whose
// token is bound to `bound` (an instance and its card): {"port", "ws"} or
// {"error"}.
using BrowserEndpointService =
    std::function<nlohmann::json(const ConsultBinding& bound, const std::string& id, const std::string& url)>;

// Set once the browser cards are ready; a later registration replaces it.
void browser_bridge_register(BrowserEndpointService service);

// Reads one request line, checks its token, answers one line and closes.
void browser_bridge_connection(BridgeConnection connection, const ConsultBindings& bindings,
                               const BridgeLimits& limits);

}  // namespace kestrova::app
