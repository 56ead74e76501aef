#pragma once

// What another local process can do to a loopback server: open connections
// and leave them silent or with a request cut short. And how a test sees the
// server close one: its socket reads the end of the stream.
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/support/wait_until.hpp"

namespace kestrova::test_support {

// Far beyond any deadline the tests wait on: only a server that never closes
// the connection lets the wait run out.
inline constexpr std::chrono::seconds kServerCloseBound = kWaitBound;

// True when the server closes `socket` (end of stream or reset) before
// `bound` passes; whatever it sends before is skipped.
inline bool closed_by_server(boost::asio::ip::tcp::socket& socket,
                             std::chrono::steady_clock::duration bound = kServerCloseBound) {
    using namespace std::chrono;
    const auto until = steady_clock::now() + bound;
    for (;;) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd readable{socket.native_handle(), POLLIN, 0};
        const int polled = ::poll(&readable, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        char skipped[4096];
        const ssize_t got = ::recv(socket.native_handle(), skipped, sizeof skipped, 0);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR) return errno == ECONNRESET;
    }
}

// `silent` connections that send nothing, then `stalled` ones that send
// `cut_request` and stop, all opened in that order and held until destroyed.
class LocalFlood {
public:
    LocalFlood(std::uint16_t port, int silent, int stalled, std::string_view cut_request) {
        const boost::asio::ip::tcp::endpoint server(boost::asio::ip::address_v4::loopback(), port);
        for (int i = 0; i < silent + stalled; ++i) {
            auto& socket = sockets_.emplace_back(io_);
            socket.connect(server);
            boost::system::error_code ignored;  // a connection the server already closed stays in the flood
            if (i >= silent) boost::asio::write(socket, boost::asio::buffer(cut_request), ignored);
        }
    }

    std::vector<boost::asio::ip::tcp::socket>& sockets() { return sockets_; }

private:
    boost::asio::io_context io_;
    std::vector<boost::asio::ip::tcp::socket> sockets_;
};

}  // namespace kestrova::test_support
