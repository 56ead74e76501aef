/*
 * Relays a page's WebSocket connection to a port on the loopback address. The upgrade request is
 * rewritten and sent first, then the bytes already read from the page, and only then do two pumps
 * copy raw data, one in each direction. Each pending operation holds a shared pointer to the
 * tunnel, so it lives until the last handler is gone; an error on either side closes both.
 */
#include "shell/serve/serve_devtools_tunnel.hpp"

#include <fmt/format.h>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/write.hpp>

namespace kestrova::shell {

DevtoolsTunnel::DevtoolsTunnel(beast::tcp_stream page, beast::flat_buffer read, ConnectionSlot slot,
                               std::chrono::milliseconds deadline)
    : page_{std::move(page)},
      relay_{beast::tcp_stream(page_.stream.get_executor())},
      read_(std::move(read)),
      slot_(std::move(slot)),
      deadline_(deadline) {}

// The tunnel must already be owned by a shared_ptr, since shared_from_this() is used here. Host is
// rewritten to name the relay, and the page's Origin is dropped.
void DevtoolsTunnel::start(http::request<http::string_body> request, std::string path, std::uint16_t relay_port) {
    request.target(path);
    request.set(http::field::host, fmt::format("127.0.0.1:{}", relay_port));
    request.erase(http::field::origin);
    // This one deadline covers both the connect and the sending of the request, as it is not
    // renewed between them.
    relay_.stream.expires_after(deadline_);
    relay_.stream.async_connect(
        {boost::asio::ip::address_v4::loopback(), relay_port},
        [self = shared_from_this(), request = std::move(request)](beast::error_code ec) mutable {
            if (ec) return self->close();
            self->relay_connected(std::move(request));
        });
}

void DevtoolsTunnel::relay_connected(http::request<http::string_body> request) {
    // The message must outlive the asynchronous write, so the handler shares its ownership.
    auto sent = std::make_shared<http::request<http::string_body>>(std::move(request));
    http::async_write(relay_.stream, *sent, [self = shared_from_this(), sent](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        // The relay answers the upgrade, then speaks WebSocket: from here on
        // only a peer that goes away ends the tunnel.
        self->relay_.stream.expires_never();
        self->page_.stream.expires_never();
        // Bytes that arrived behind the page's request must reach the relay before anything the
        // pump reads later, or the stream would be out of order.
        boost::asio::async_write(self->relay_.stream, self->read_.data(), [self](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->read_.clear();
            self->pump(self->page_, self->relay_);
            self->pump(self->relay_, self->page_);
        });
    });
}

// The next read starts only after the whole write is done, so the buffer is never overwritten
// while in use, and a slow receiver holds back its sender. End of stream counts as an error and
// ends both directions.
void DevtoolsTunnel::pump(Side& from, Side& to) {
    from.stream.async_read_some(boost::asio::buffer(from.buffer),
                                [self = shared_from_this(), &from, &to](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->close();
                                    boost::asio::async_write(to.stream, boost::asio::buffer(from.buffer.data(), n),
                                                             [self, &from, &to](beast::error_code ec, std::size_t) {
                                                                 if (ec) return self->close();
                                                                 self->pump(from, to);
                                                             });
                                });
}

// Closing makes the pending operations fail, and their handlers call this again; `open_` turns
// those calls into no-ops.
void DevtoolsTunnel::close() {
    if (!open_) return;
    open_ = false;
    beast::error_code ignored;
    page_.stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    relay_.stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    page_.stream.close();
    relay_.stream.close();
}

}  // namespace kestrova::shell
