#pragma once

#include "app/bridges/loopback_bridge.hpp"

// The program's three bridges. Each starts on the first call of its getter
// and runs until the process ends; callers that ask while it starts wait for
// that one start. The result lives for the rest of the process, or is null
// when the bridge could not listen (it is not tried again). Throws, leaving
// the bridge to be tried again, when no token or accept thread can be made.
namespace kestrova::app {

// DevTools endpoints of browser cards, for the browser script.
const BridgeEndpoint* loopback_bridge_browser();
// Card tools and sub-agent questions, for the card and consult scripts.
const BridgeEndpoint* loopback_bridge_consult();
// Workspace actions of the assistant, for the workspace script.
const BridgeEndpoint* loopback_bridge_assistant();

}  // namespace kestrova::app
