#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/bridges/bridge_connection.hpp"

// A loopback bridge: a TCP listener on 127.0.0.1 with a token, whose accept
// thread hands each connection to a request handler on a thread of its own.
// A started bridge runs until the exit stops them all.
namespace kestrova::app {

struct BridgeEndpoint {
    std::string token;  // 32 lower-case hexadecimal digits of a version-4 UUID
    std::uint16_t port = 0;
};

// Called once per connection, on that connection's thread, with the bridge's
// token. It reads the request within a short deadline, checks its token
// before anything else, then authenticates the connection so that its slot
// is kept (read_bridge_request does all three).
using BridgeHandler = std::function<void(BridgeConnection, const std::string& token)>;

// Connections served at once; more would let a local process exhaust threads.
inline constexpr std::size_t kMaxBridgeConnections = 64;

// A fresh bridge token.
std::string bridge_token();

// Binds 127.0.0.1 on a system-chosen port and starts the accept thread.
// nullopt when binding, listening or reading the address back fails. Throws
// when no token can be made or no accept thread started (nothing keeps
// running then). When `max_connections` are open, a new one closes the oldest
// that is not authenticated; it is itself closed at once only when every one
// open is authenticated.
std::optional<BridgeEndpoint> start_loopback_bridge(BridgeHandler handler,
                                                    std::size_t max_connections = kMaxBridgeConnections);

// The exit: every bridge stops accepting (a later connection is refused),
// and the connections under way get at most `bound` to be answered. Whether
// every bridge thread ended; one stuck longer ends with the process.
bool loopback_bridges_stop(std::chrono::milliseconds bound);

}  // namespace kestrova::app
