#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "app/bridges/bridge_connection.hpp"
#include "app/bridges/connection_slots.hpp"

namespace kestrova::app {

// Each connection runs its own I/O context so that its handler thread can
// wait on its socket with a timeout without touching any other connection.
struct BridgeConnection::Impl {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket{io};
    // Declared last so that it is freed first, before the socket it closes.
    std::unique_ptr<ConnectionSlots::Slot> slot;
};

}  // namespace kestrova::app
