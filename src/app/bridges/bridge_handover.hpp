#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/bridges/loopback_bridge.hpp"

// How a tool script learns where a bridge is. Every local user can read any
// process's command line, so the address goes there and the token only into
// the script's environment. A configuration file that carries this
// environment to the script's launcher must be readable by the user only.
namespace kestrova::app {

inline constexpr const char* kBridgeTokenVariable = "KESTROVA_BRIDGE_TOKEN";

struct BridgeHandover {
    std::vector<std::string> args;           // "--control", "127.0.0.1:<port>"
    std::map<std::string, std::string> env;  // KESTROVA_BRIDGE_TOKEN=<token>
};

BridgeHandover bridge_handover(const BridgeEndpoint& bridge);

}  // namespace kestrova::app
