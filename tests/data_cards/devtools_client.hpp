#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/bounded_read.hpp"

// A DevTools client as the page speaks it: one WebSocket, session-less
// commands, replies and events in arrival order.
namespace kestrova::data_cards::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using nlohmann::json;

struct WsAddress {
    std::uint16_t port;
    std::string path;
};

inline WsAddress ws_address(const std::string& url) {
    const auto host_end = url.find('/', 5);
    const auto colon = url.rfind(':', host_end);
    return {static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1, host_end - colon - 1))), url.substr(host_end)};
}

class DevtoolsClient {
public:
    // Connects and upgrades; throws beast::system_error with the refusal.
    explicit DevtoolsClient(const std::string& url, std::optional<std::string> origin = std::nullopt,
                            std::optional<std::string> host = std::nullopt)
        : ws_(io_) {
        const WsAddress address = ws_address(url);
        ws_.next_layer().connect({asio::ip::address_v4::loopback(), address.port});
        ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if (origin) request.set(http::field::origin, *origin);
        }));
        ws_.handshake(host.value_or("127.0.0.1:" + std::to_string(address.port)), address.path);
    }

    void send(const json& message) { send_text(message.dump()); }
    void send_text(const std::string& text) { ws_.write(asio::buffer(text)); }

    // The next message, within the bound of every wait.
    json next() {
        beast::flat_buffer buffer;
        test_support::read_bounded(ws_, io_, buffer);
        return json::parse(beast::buffers_to_string(buffer.data()));
    }

    // Sends a message and reads the next one that arrives.
    json next_after_send(const json& message) {
        send(message);
        return next();
    }

    // Sends a command and reads until its reply, handing every event on the way to `seen`.
    template <class Seen>
    json call(const std::string& method, const json& params, Seen seen) {
        const int id = ++next_id_;
        send({{"id", id}, {"method", method}, {"params", params}});
        for (;;) {
            json message = next();
            if (message.value("id", -1) == id) return message;
            seen(message);
        }
    }
    json call(const std::string& method, const json& params = json::object()) {
        return call(method, params, [](const json&) {});
    }

private:
    asio::io_context io_;
    websocket::stream<asio::ip::tcp::socket> ws_;
    int next_id_ = 0;
};

}  // namespace kestrova::data_cards::testing
