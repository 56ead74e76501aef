#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "shell/serve/serve_sessions.hpp"

namespace kestrova::shell {

// A page's connection to a browser card's DevTools relay, carried through the
// page's own address, so that whatever reaches the page (an SSH forward of its
// one port included) reaches the relay too. Serve mode has checked the page's
// token, Origin and Host; the relay then sees a local program's upgrade (its
// own Host, no Origin) and checks its secret path as ever. From there on the
// bytes flow both ways untouched. Runs on the event loop's thread.
class DevtoolsTunnel : public std::enable_shared_from_this<DevtoolsTunnel> {
public:
    // `read`: what the page sent after its request, if anything.
    DevtoolsTunnel(beast::tcp_stream page, beast::flat_buffer read, ConnectionSlot slot,
                   std::chrono::milliseconds deadline);
    // `request`: the page's upgrade; its target becomes `path`.
    void start(http::request<http::string_body> request, std::string path, std::uint16_t relay_port);

private:
    struct Side {
        beast::tcp_stream stream;
        std::array<char, 64 * 1024> buffer{};
    };
    void relay_connected(http::request<http::string_body> request);
    // Moves what `from` sends on to `to`, until either ends.
    void pump(Side& from, Side& to);
    void close();

    Side page_;
    Side relay_;
    beast::flat_buffer read_;
    ConnectionSlot slot_;
    const std::chrono::milliseconds deadline_;
    bool open_ = true;
};

}  // namespace kestrova::shell
