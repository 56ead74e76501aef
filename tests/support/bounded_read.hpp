#pragma once

// One WebSocket message read within a bound, for test clients that speak to
// a real server: one that stops answering fails the test instead of hanging it.
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace kestrova::test_support {

// The generous bound of every such read.
inline constexpr std::chrono::seconds kReadBound{60};

// Reads the next message of `ws` (driven by `io`, nothing else running on it)
// into `buffer`. Throws std::runtime_error after kReadBound, and
// beast::system_error when the connection ends.
template <class Stream>
void read_bounded(boost::beast::websocket::stream<Stream>& ws, boost::asio::io_context& io,
                  boost::beast::flat_buffer& buffer) {
    std::optional<boost::beast::error_code> result;
    ws.async_read(buffer, [&](boost::beast::error_code ec, std::size_t) { result = ec; });
    io.restart();
    io.run_for(kReadBound);
    if (!result) {
        boost::beast::get_lowest_layer(ws).cancel();
        io.restart();
        io.run();
        throw std::runtime_error("no message within the bound");
    }
    if (*result) throw boost::beast::system_error(*result);
}

}  // namespace kestrova::test_support
