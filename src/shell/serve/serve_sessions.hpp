#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "app/bridges/connection_slots.hpp"
#include "shell/serve/serve_frontend.hpp"

// The connections of serve mode. Each runs on the event loop's thread; only
// post_write is called from other threads.
namespace kestrova::shell {

namespace beast = boost::beast;
namespace http = beast::http;

using ConnectionSlot = std::unique_ptr<app::ConnectionSlots::Slot>;

// Page assets over HTTP; hands a checked WebSocket upgrade, with its slot
// authenticated, to a WsSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(ServeFrontend& owner, boost::asio::ip::tcp::socket socket, const std::string& token);
    void start(ConnectionSlot slot);
    // Gives the connection up at once; its pending operations end.
    void close();

private:
    void read();
    void handle();
    void respond(http::status status, std::string body);
    bool upgrade_allowed() const;

    ServeFrontend& owner_;
    beast::tcp_stream stream_;
    const std::string& token_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    std::shared_ptr<http::response<http::string_body>> response_;
    ConnectionSlot slot_;
};

class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(ServeFrontend& owner, beast::tcp_stream stream, app::SessionId id, ConnectionSlot slot);
    void accept(http::request<http::string_body> request);

    // Thread-safe: queues one text or binary message, in call order.
    void post_write(std::string data, bool binary);
    app::SessionId id() const { return id_; }
    bool open() const { return open_; }

private:
    void read();
    void handle_message();
    void write_next();
    void close();
    // Lets go of every queued message but one being written.
    void drop_outbox();

    ServeFrontend& owner_;
    beast::websocket::stream<beast::tcp_stream> ws_;
    const app::SessionId id_;
    beast::flat_buffer buffer_;
    std::deque<std::pair<std::string, bool>> outbox_;
    // Counted from post_write on, so a page that stopped reading fills
    // neither the outbox nor the event loop's queue.
    PageBacklog backlog_;
    bool writing_ = false;
    bool ready_ = false;
    std::atomic<bool> open_{false};
    ConnectionSlot slot_;
};

}  // namespace kestrova::shell
