#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The DevTools relays of the running browser cards, by the secret path each
// serves. Serve mode carries a page's connection to a relay through the page's
// own address, so a forward of that one port is enough. Thread-safe.
namespace kestrova::app {

// Listed from construction until destruction.
class DevtoolsRoute {
public:
    DevtoolsRoute(std::string path, std::uint16_t port);
    ~DevtoolsRoute();
    DevtoolsRoute(const DevtoolsRoute&) = delete;
    DevtoolsRoute& operator=(const DevtoolsRoute&) = delete;

private:
    std::uint64_t id_;
};

// The loopback port of the relay that serves `path`, if one runs.
std::optional<std::uint16_t> devtools_route_port(std::string_view path);

}  // namespace kestrova::app
