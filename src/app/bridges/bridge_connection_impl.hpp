#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>

#include "app/bridges/bridge_connection.hpp"

namespace kestrova::app {

// Each connection runs its own I/O context so that its handler thread can
// wait on its socket with a timeout without touching any other connection.
struct BridgeConnection::Impl {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket{io};
    std::function<void()> release_slot;
};

}  // namespace kestrova::app
