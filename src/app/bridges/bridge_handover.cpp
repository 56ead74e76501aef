#include "app/bridges/bridge_handover.hpp"

namespace kestrova::app {

BridgeHandover bridge_handover(const BridgeEndpoint& bridge) {
    return {{"--control", "127.0.0.1:" + std::to_string(bridge.port)}, {{kBridgeTokenVariable, bridge.token}}};
}

}  // namespace kestrova::app
