#include "app/bridges/loopback_bridge.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/bridges/bridge_connection_impl.hpp"
#include "base/thread_group.hpp"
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

// The bridges' accept and connection threads, and their listeners, which the
// exit closes. Never destroyed: a connection that outlives the exit's wait
// still finds them.
struct Bridges {
    ThreadGroup threads;
    std::mutex mutex;
    std::vector<std::shared_ptr<Listener>> listeners;
};

Bridges& bridges() {
    static auto* instance = new Bridges;
    return *instance;
}

// Starts the handler on a thread of its own; a connection that gets no
// thread is dropped (its slot freed) and the bridge goes on accepting.
void serve_detached(std::unique_ptr<BridgeConnection::Impl> connection, const BridgeHandler& handler,
                    const std::string& token) {
    BridgeConnection owned(std::move(connection));
    try {
        bridges().threads.start([owned = std::move(owned), handler, token]() mutable {
            try {
                handler(std::move(owned), token);
            } catch (...) {
                // a failing handler ends only its own connection
            }
        });
    } catch (const std::system_error&) {
        // the lambda never ran: `owned` is destroyed there, closing the peer
    }
}

void accept_loop(const std::shared_ptr<Listener>& listener, const BridgeHandler& handler, const std::string& token) {
    while (!bridges().threads.stopping()) {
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
    auto& all = bridges();
    {
        // Listed before its thread starts, so that a stop either finds it or
        // came first.
        std::lock_guard lock(all.mutex);
        if (all.threads.stopping()) return std::nullopt;
        all.listeners.push_back(listener);
    }
    all.threads.start(
        [listener, handler = std::move(handler), token = endpoint.token] { accept_loop(listener, handler, token); });
    return endpoint;
}

bool loopback_bridges_stop(std::chrono::milliseconds bound) {
    auto& all = bridges();
    {
        // Wakes each accept thread, which then sees the stop; the listener
        // itself stays with that thread.
        std::lock_guard lock(all.mutex);
        all.threads.stop();
        for (const auto& listener : all.listeners) ::shutdown(listener->acceptor.native_handle(), SHUT_RDWR);
    }
    return all.threads.wait_all(bound);
}

}  // namespace kestrova::app
