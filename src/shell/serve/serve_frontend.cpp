/*
 * Listens on the loopback address, gives each accepted connection to an HttpSession, and carries
 * replies, events and channel messages to the open pages. run() drives the event loop on its
 * caller's thread, while reply(), emit() and send() may come from other threads: they look a
 * WsSession up under sessions_mutex_ and queue on it with post_write(). A session enters the map
 * once its WebSocket handshake is done, joins the broadcast set when its page says it is ready,
 * and leaves both when it closes.
 */
#include "shell/serve/serve_frontend.hpp"

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>

#include "app/channel.hpp"
#include "app/page_origins.hpp"
#include "platform/single_instance.hpp"
#include "shell/common/page_protocol.hpp"
#include "shell/serve/serve_sessions.hpp"

namespace kestrova::shell {

struct ServeFrontend::Io {
    boost::asio::io_context context{1};
    boost::asio::ip::tcp::acceptor acceptor{context};
};

ServeFrontend::ServeFrontend(std::uint16_t port, std::string token, ServeLimits limits)
    : io_(std::make_unique<Io>()),
      token_(std::move(token)),
      request_deadline_(limits.request_deadline),
      max_page_backlog_(limits.max_page_backlog),
      slots_(limits.max_connections) {
    using boost::asio::ip::tcp;
    const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
    io_->acceptor.open(endpoint.protocol());
    io_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    io_->acceptor.bind(endpoint);
    io_->acceptor.listen();
    // With port 0 the system chooses at bind, so the real number is read back: if it picked 40123,
    // url() and the two origins below carry 40123, not 0.
    port_ = io_->acceptor.local_endpoint().port();
    // An ending signal stops the loop; one that came earlier ends run() as it begins.
    platform::program_ending_action([this] { stop(); });
    for (const char* host : {"127.0.0.1", "localhost"}) app::page_origin_add(fmt::format("http://{}:{}", host, port_));
}

// The registered action captures this, so it must be cleared before the object goes.
ServeFrontend::~ServeFrontend() { platform::program_ending_action({}); }

std::string ServeFrontend::url() const { return fmt::format("http://127.0.0.1:{}/#token={}", port_, token_); }

void ServeFrontend::run() {
    // An accept must be pending first: a context without work returns from run() at once.
    accept();
    io_->context.run();
    // The port goes with the loop, for a later start to take.
    boost::beast::error_code ignored;
    io_->acceptor.close(ignored);
}

void ServeFrontend::stop() { io_->context.stop(); }

void ServeFrontend::accept() {
    io_->acceptor.async_accept([this](boost::beast::error_code ec, boost::asio::ip::tcp::socket socket) {
        if (ec) return;
        // Keystroke echoes are tiny frames; Nagle would hold them behind the reply.
        socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);
        // Without a slot, this is the last reference, and the connection closes as the handler
        // returns.
        auto session = std::make_shared<HttpSession>(*this, std::move(socket), token_);
        // Everything runs on this thread, so a connection given up is closed here at once.
        if (auto slot = slots_.take([raw = session.get()] { raw->close(); })) session->start(std::move(slot));
        accept();
    });
}

// Null when the page is gone; otherwise the returned pointer keeps the session alive after the
// mutex is released.
std::shared_ptr<WsSession> ServeFrontend::session(app::SessionId id) {
    std::lock_guard lock(sessions_mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second.lock();
}

void ServeFrontend::add_session(const std::shared_ptr<WsSession>& session) {
    std::lock_guard lock(sessions_mutex_);
    sessions_.emplace(session->id(), session);
}

void ServeFrontend::remove_session(app::SessionId id, bool was_ready) {
    {
        std::lock_guard lock(sessions_mutex_);
        sessions_.erase(id);
        ready_.erase(id);
    }
    // Called with the mutex released: emit() enters events_ first and locks inside its callback,
    // so holding it here would nest the two in opposite order.
    if (was_ready) events_.page_gone();
    channels().page_gone(id);
}

void ServeFrontend::page_ready(const std::shared_ptr<WsSession>& session) {
    // Joins the broadcast set first: an event emitted meanwhile is either held
    // (and flushed below) or broadcast to this page too.
    {
        std::lock_guard lock(sessions_mutex_);
        ready_.insert(session->id());
    }
    events_.page_ready([&](const app::FrontendEventQueue::Event& event) {
        session->post_write(event_message(event.name, event.payload), false);
    });
}

void ServeFrontend::reply(app::CallRef call, app::Reply reply) {
    if (auto target = session(call.session)) target->post_write(reply_message(call.id, reply), false);
}

void ServeFrontend::emit(std::string_view event, std::string payload) {
    events_.emit({std::string(event), std::move(payload)}, [this](const app::FrontendEventQueue::Event& e) {
        const std::string message = event_message(e.name, e.payload);
        // Holding the mutex across post_write() works because that only posts to the loop; a
        // close() run inline would reach remove_session() and lock it again.
        std::lock_guard lock(sessions_mutex_);
        for (app::SessionId id : ready_)
            if (auto it = sessions_.find(id); it != sessions_.end())
                if (auto target = it->second.lock()) target->post_write(message, false);
    });
}

// False means no open page; true means only that the message was handed to post_write(), which
// still drops it if the page's backlog is full.
bool ServeFrontend::send(app::ChannelRef channel, std::uint64_t seq, app::ChannelMessage message) {
    auto target = session(channel.session);
    if (!target || !target->open()) return false;
    if (auto* text = std::get_if<std::string>(&message))
        target->post_write(channel_message(channel, seq, *text), false);
    else
        target->post_write(channel_bytes_frame(channel, seq, std::get<std::vector<std::uint8_t>>(message)), true);
    return true;
}

}  // namespace kestrova::shell
