#include "shell/serve/serve_sessions.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>

#include "app/channel.hpp"
#include "app/devtools_routes.hpp"
#include "base/constant_time.hpp"
#include "shell/assets/embedded_assets.hpp"
#include "shell/common/page_protocol.hpp"
#include "shell/serve/serve_checks.hpp"
#include "shell/serve/serve_devtools_tunnel.hpp"

namespace kestrova::shell {

namespace {
// Large enough for an attachment's bytes in one raw-body call.
constexpr std::uint64_t max_message_bytes = 64ull << 20;
// A response the peer does not read is dropped after this.
constexpr auto response_timeout = std::chrono::seconds(30);

std::string_view sv(beast::string_view text) { return {text.data(), text.size()}; }
beast::string_view bsv(std::string_view text) { return {text.data(), text.size()}; }
}  // namespace

// ---- HTTP ---------------------------------------------------------------

HttpSession::HttpSession(ServeFrontend& owner, boost::asio::ip::tcp::socket socket, const std::string& token)
    : owner_(owner), stream_(std::move(socket)), token_(token) {}

void HttpSession::start(ConnectionSlot slot) {
    slot_ = std::move(slot);
    read();
}

void HttpSession::close() { stream_.close(); }

void HttpSession::read() {
    request_ = {};
    stream_.expires_after(owner_.request_deadline_);
    http::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (!ec) self->handle();
    });
}

bool HttpSession::upgrade_allowed() const {
    const auto token = query_token(sv(request_.target()));
    return token && constant_time_equal(*token, token_) &&
           origin_allowed(sv(request_[http::field::origin]), sv(request_[http::field::host]));
}

void HttpSession::handle() {
    if (!host_allowed(sv(request_[http::field::host]))) return respond(http::status::forbidden, "Host recusado.");
    const std::string_view target = sv(request_.target());
    const std::string_view path = target.substr(0, target.find('?'));
    if (beast::websocket::is_upgrade(request_)) {
        // The page's own socket, or a browser card's DevTools relay reached through it.
        const auto relay = path == "/ws" ? std::nullopt : app::devtools_route_port(path);
        if ((path != "/ws" && !relay) || !upgrade_allowed())
            return respond(http::status::forbidden, "Conexão recusada.");
        if (!slot_->authenticate()) return;  // given up to a newcomer while this request was read
        if (relay) {
            auto tunnel = std::make_shared<DevtoolsTunnel>(std::move(stream_), std::move(buffer_), std::move(slot_),
                                                           owner_.request_deadline_);
            tunnel->start(std::move(request_), std::string(path), *relay);
            return;
        }
        auto session =
            std::make_shared<WsSession>(owner_, std::move(stream_), owner_.next_session_++, std::move(slot_));
        session->accept(std::move(request_));
        return;
    }
    if (request_.method() != http::verb::get && request_.method() != http::verb::head)
        return respond(http::status::method_not_allowed, "Método não permitido.");
    // A page that lost its socket asks whether its token still opens this
    // program, or is one of an earlier run.
    if (path == "/ws") {
        const auto token = query_token(target);
        if (token && constant_time_equal(*token, token_)) return respond(http::status::no_content, "");
        return respond(http::status::forbidden, "Token recusado.");
    }
    const EmbeddedAsset* asset = find_asset(path);
    if (!asset) return respond(http::status::not_found, "Não encontrado.");
    const bool gzip = request_[http::field::accept_encoding].find("gzip") != std::string_view::npos;
    respond(http::status::ok, gzip ? std::string(asset->gzip.begin(), asset->gzip.end()) : inflate_asset(*asset));
    response_->set(http::field::content_type, bsv(asset->content_type));
    if (gzip) response_->set(http::field::content_encoding, "gzip");
}

void HttpSession::respond(http::status status, std::string body) {
    response_ = std::make_shared<http::response<http::string_body>>(status, request_.version());
    response_->set(http::field::content_type, "text/plain; charset=utf-8");
    // The page's socket goes to the Host it was loaded from, a forwarded port included.
    const std::string_view host = sv(request_[http::field::host]);
    response_->set("Content-Security-Policy", page_policy(host_allowed(host) ? fmt::format("ws://{}", host) : ""));
    response_->set(http::field::cache_control, "no-cache");
    response_->set("X-Content-Type-Options", "nosniff");
    // Every answer ends its connection. One kept for a next request would be
    // closed at the request deadline, maybe just as the client sends on it,
    // which it cannot tell from a crash ("socket hang up").
    response_->keep_alive(false);
    response_->body() = std::move(body);
    if (request_.method() == http::verb::head) response_->body().clear();
    response_->prepare_payload();
    // The write starts after handle() returns, so callers may still set headers.
    boost::asio::post(stream_.get_executor(), [self = shared_from_this()] {
        self->stream_.expires_after(response_timeout);
        http::async_write(self->stream_, *self->response_, [self](beast::error_code ec, std::size_t) {
            self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
        });
    });
}

// ---- WebSocket ------------------------------------------------------------

WsSession::WsSession(ServeFrontend& owner, beast::tcp_stream stream, app::SessionId id, ConnectionSlot slot)
    : owner_(owner), ws_(std::move(stream)), id_(id), backlog_(owner.max_page_backlog_), slot_(std::move(slot)) {}

void WsSession::accept(http::request<http::string_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(beast::websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(max_message_bytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        self->open_ = true;
        self->owner_.add_session(self);
        self->read();
    });
}

void WsSession::read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->handle_message();
        self->buffer_.consume(self->buffer_.size());
        if (self->open_) self->read();
    });
}

void WsSession::handle_message() {
    const auto data = buffer_.cdata();
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
    PageMessage message;
    try {
        if (ws_.got_text())
            message = parse_page_message({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        else
            message = parse_page_frame(bytes);
    } catch (const std::invalid_argument&) {
        // A page that breaks the protocol is not ours.
        return close();
    }
    if (auto* call = std::get_if<PageCall>(&message)) {
        app::Responder reply(owner_, {id_, call->id});
        if (call->refusal) return reply.reject(*call->refusal);
        app::dispatch_call(*owner_.dispatcher_,
                           app::Request{std::move(call->cmd), std::move(call->payload), std::move(reply)});
    } else if (auto* ack = std::get_if<PageAck>(&message)) {
        owner_.channels().acknowledge({id_, ack->channel}, ack->bytes);
    } else if (auto* signal = std::get_if<PageSignal>(&message); signal && *signal == PageSignal::beat) {
        // Behind whatever the page is still owed: it hears the program is there either way.
        post_write(std::string(beat_message), false);
    } else if (signal && *signal == PageSignal::ready && !ready_) {
        ready_ = true;
        owner_.page_ready(shared_from_this());
    }
    // A browser tab has no window of ours to close and no native dialogs.
}

void WsSession::post_write(std::string data, bool binary) {
    if (!open_) return;
    if (!backlog_.add(data.size())) {
        // Far behind: the page is let go, and takes its terminals up again
        // when it reconnects.
        boost::asio::post(ws_.get_executor(), [self = shared_from_this()] { self->close(); });
        return;
    }
    boost::asio::post(ws_.get_executor(), [self = shared_from_this(), data = std::move(data), binary]() mutable {
        if (!self->open_) return self->backlog_.remove(data.size());
        self->outbox_.emplace_back(std::move(data), binary);
        if (!self->writing_) self->write_next();
    });
}

void WsSession::write_next() {
    if (outbox_.empty() || !open_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    ws_.binary(outbox_.front().second);
    ws_.async_write(boost::asio::buffer(outbox_.front().first),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->backlog_.remove(self->outbox_.front().first.size());
                        self->outbox_.pop_front();
                        if (!ec) return self->write_next();
                        self->writing_ = false;
                        self->close();
                    });
}

void WsSession::drop_outbox() {
    const std::size_t kept = writing_ && !outbox_.empty() ? 1 : 0;
    while (outbox_.size() > kept) {
        backlog_.remove(outbox_.back().first.size());
        outbox_.pop_back();
    }
}

void WsSession::close() {
    if (!open_.exchange(false)) return;
    owner_.remove_session(id_, ready_);
    drop_outbox();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
}

}  // namespace kestrova::shell
