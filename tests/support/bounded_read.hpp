#pragma once

// Reads and handshakes within a bound, for test clients that speak to a real
// server: one that stops answering fails the test, saying what it waited for,
// instead of hanging it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/wait_until.hpp"

namespace kestrova::test_support {

// Runs `io` until the operation `start` begins on `socket` ends, at most
// `bound`; its failure is thrown as a boost::system::system_error, and a
// timeout, which cancels it, as a std::runtime_error naming `what`. Nothing
// else may be under way on `io`.
template <class Start>
void finish_within(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, std::string_view what,
                   Start&& start, std::chrono::seconds bound = kWaitBound) {
    std::optional<boost::system::error_code> outcome;
    std::forward<Start>(start)([&outcome](boost::system::error_code error, auto&&...) { outcome = error; });
    io.restart();
    io.run_for(bound);
    if (!outcome) {
        boost::system::error_code ignored;
        socket.cancel(ignored);
        io.restart();
        io.run();
        throw std::runtime_error("waited " + std::to_string(bound.count()) + " s for " + std::string(what) +
                                 ": nothing came");
    }
    if (*outcome) throw boost::system::system_error(*outcome);
}

// Reads the next message of `ws` (driven by `io`) into `buffer`, within the
// bound of every wait.
inline void read_bounded(boost::beast::websocket::stream<boost::asio::ip::tcp::socket>& ws, boost::asio::io_context& io,
                         boost::beast::flat_buffer& buffer) {
    finish_within(io, ws.next_layer(), "the next message", [&](auto done) { ws.async_read(buffer, done); });
}

}  // namespace kestrova::test_support
