#include "app/bridges/loopback_bridge.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <memory>
#include <system_error>
#include <thread>

#include "app/bridges/bridge_connection_impl.hpp"
#include "base/uuid.hpp"

namespace kestrova::app {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Backlog of pending connections the system keeps for the listener.
constexpr int kListenBacklog = 128;

struct Listener {
    explicit Listener(std::size_t max_connections) : slots(max_connections) {}
    asio::io_context io;
    tcp::acceptor acceptor{io};
    ConnectionSlots slots;
};

// Starts the handler on a thread of its own; a connection that gets no
// thread is dropped (its slot freed) and the bridge goes on accepting.
void serve_detached(std::unique_ptr<BridgeConnection::Impl> connection, const BridgeHandler& handler,
                    const std::string& token) {
    BridgeConnection owned(std::move(connection));
    try {
        std::thread([owned = std::move(owned), handler, token]() mutable {
            try {
                handler(std::move(owned), token);
            } catch (...) {
                // a failing handler ends only its own connection
            }
        }).detach();
    } catch (const std::system_error&) {
        // the lambda never ran: `owned` is destroyed here, closing the peer
    }
}

void accept_loop(std::shared_ptr<Listener> listener, BridgeHandler handler, std::string token) {
    for (;;) {
        auto connection = std::make_unique<BridgeConnection::Impl>();
        boost::system::error_code ec;
        listener->acceptor.accept(connection->socket, ec);
        if (ec) continue;
        // The socket belongs to the handler's thread: the close is posted to its
        // I/O context, where a pending or later read ends with it.
        connection->slot = listener->slots.take([&io = connection->io, &socket = connection->socket] {
            asio::post(io, [&socket] {
                boost::system::error_code ignored;
                socket.close(ignored);
            });
        });
        if (!connection->slot) continue;  // every slot authenticated: closed at once by the destructor
        serve_detached(std::move(connection), handler, token);
    }
}

}  // namespace

std::string bridge_token() {
    std::string token = uuid_v4();
    std::erase(token, '-');
    return token;
}

std::optional<BridgeEndpoint> start_loopback_bridge(BridgeHandler handler, std::size_t max_connections) {
    auto listener = std::make_shared<Listener>(max_connections);
    boost::system::error_code ec;
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    listener->acceptor.open(loopback.protocol(), ec);
    if (!ec) listener->acceptor.bind(loopback, ec);
    if (!ec) listener->acceptor.listen(kListenBacklog, ec);
    if (ec) return std::nullopt;
    const auto local = listener->acceptor.local_endpoint(ec);
    if (ec) return std::nullopt;

    BridgeEndpoint endpoint{bridge_token(), local.port()};
    std::thread(accept_loop, listener, std::move(handler), endpoint.token).detach();
    return endpoint;
}

}  // namespace kestrova::app
