#include "data_cards/devtools_relay.hpp"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/bridges/connection_slots.hpp"
#include "app/devtools_routes.hpp"
#include "app/page_origins.hpp"
#include "base/constant_time.hpp"
#include "base/json_depth.hpp"
#include "base/secure_random.hpp"
#include "platform/sigpipe_block.hpp"

namespace kestrova::data_cards {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using nlohmann::json;

namespace {

// Clients at once: the page, a few agents' tool servers and their reconnects.
// Any local process can connect, so a connection that has not shown the token
// gives its slot up to a newcomer (see ConnectionSlots).
constexpr std::size_t kMaxClients = 16;
// What a client that stopped reading may fall behind before it is dropped.
constexpr std::size_t kMaxClientBacklog = 256U << 20;
// The largest message a client may send. An automation library's biggest (its
// injected script) is well under 1 MiB; one much larger would hold the browser,
// and every client behind it, for seconds per megabyte. It is refused as its
// frame header arrives: its client is closed as sending one too big.
constexpr std::size_t kMaxClientMessage = 4U << 20;

std::string fresh_token() {
    std::uint8_t bytes[16];
    secure_random(bytes);
    std::string token;
    for (auto b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

std::string dump(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

// The text at `pointer`, or "" when it is missing or not text: a screencast
// frame's params.sessionId, for one, is a number.
std::string text_at(const json& message, const json::json_pointer& pointer) {
    if (!message.contains(pointer)) return {};
    const json& value = message.at(pointer);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string_view sv(beast::string_view text) { return {text.data(), text.size()}; }

// A message either way, read with the program's nesting limit: the relay writes
// every message again, and the writer recurses. Null for what is not a JSON
// object. A message nested too deeply keeps only its shallow members.
struct RelayMessage {
    json value;
    bool too_deep = false;
};

std::optional<RelayMessage> relay_message_parse(std::string_view text) {
    RelayMessage message;
    try {
        message.value = json_parse_bounded(text, kMaxJsonDepth, message.too_deep);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    if (!message.value.is_object()) return std::nullopt;
    return message;
}

// What stands in for a message nested too deeply: an error answer to its
// command, on the same session. Events have no one waiting and are dropped.
std::optional<json> too_deep_answer(const json& message) {
    const auto id = message.find("id");
    if (id == message.end()) return std::nullopt;
    json answer = {{"id", *id}, {"error", {{"code", -32600}, {"message", "Message nested deeper than 127 levels"}}}};
    if (const auto session = message.find("sessionId"); session != message.end()) answer["sessionId"] = *session;
    return answer;
}

tcp::acceptor open_listener(asio::io_context& io, std::optional<std::uint16_t> remembered, RelayPortWait wait) {
    const auto loopback = asio::ip::address_v4::loopback();
    if (remembered) {
        const auto deadline = std::chrono::steady_clock::now() + wait.limit;
        for (;;) {
            tcp::acceptor acceptor(io);
            boost::system::error_code ec;
            acceptor.open(tcp::v4(), ec);
            // Connections of the last run of the port may linger in TIME_WAIT; a
            // listener still on it keeps it busy all the same.
            if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
            if (!ec) acceptor.bind({loopback, *remembered}, ec);
            if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
            if (!ec) return acceptor;
            if (std::chrono::steady_clock::now() >= deadline || (wait.given_up && wait.given_up())) break;
            std::this_thread::sleep_for(wait.retry);
        }
    }
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4());
    // Its accepted connections then leave the port free for the card's next launch.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind({loopback, 0});
    acceptor.listen();
    return acceptor;
}

}  // namespace

struct DevtoolsRelay::Impl : std::enable_shared_from_this<Impl> {
    struct Client;

    asio::io_context io{1};
    tcp::acceptor acceptor;
    asio::posix::stream_descriptor to_browser{io};
    asio::posix::stream_descriptor from_browser{io};
    const std::string token = fresh_token();
    const std::uint16_t port;

    std::string pipe_input;
    std::deque<std::string> pipe_output;
    bool pipe_writing = false;
    // The relay's own commands, on the browser's root session that no client uses.
    std::map<std::int64_t, std::function<void(const json&)>> pending;
    std::int64_t next_id = 1;
    app::ConnectionSlots slots{kMaxClients};
    std::set<std::shared_ptr<Client>> clients;
    // Every session a client opened, the browser-level one and those it attached.
    std::map<std::string, std::shared_ptr<Client>> owners;

    std::promise<bool> answered;
    std::shared_future<bool> ready = answered.get_future().share();
    bool ready_set = false;
    std::atomic<bool> gone{false};
    std::thread thread;

    // Where it serves DevTools; the token makes it a secret.
    std::string path() const { return "/devtools/browser/" + token; }

    Impl(std::optional<std::uint16_t> remembered, RelayPortWait wait)
        : acceptor(open_listener(io, remembered, wait)), port(acceptor.local_endpoint().port()) {}

    struct Client : std::enable_shared_from_this<Client> {
        Impl& relay;
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        std::unique_ptr<app::ConnectionSlots::Slot> slot;
        std::string session;
        std::deque<std::string> outbox;
        std::size_t backlog = 0;
        bool writing = false;
        bool open = true;

        Client(Impl& r, tcp::socket socket) : relay(r), ws(std::move(socket)) {}

        void read_request() {
            beast::get_lowest_layer(ws).expires_after(app::kRequestDeadline);
            http::async_read(ws.next_layer(), buffer, request,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->relay.drop(self);
                                 if (!self->allowed()) return self->refuse();
                                 // Given up to a newcomer while its request was read.
                                 if (!self->slot->authenticate()) return self->relay.drop(self);
                                 self->relay.attach(self);
                             });
        }

        bool allowed() const {
            const std::string host = fmt::format("{}", sv(request[http::field::host]));
            const bool host_ok =
                host == fmt::format("127.0.0.1:{}", relay.port) || host == fmt::format("localhost:{}", relay.port);
            // Browsers always send an Origin; programs that know the address send none.
            const auto origin = request.find(http::field::origin);
            const bool origin_ok = origin == request.end() || app::page_origin_allowed(sv(origin->value()));
            return websocket::is_upgrade(request) && host_ok && origin_ok &&
                   constant_time_equal(sv(request.target()), relay.path());
        }

        void refuse() {
            auto response =
                std::make_shared<http::response<http::string_body>>(http::status::forbidden, request.version());
            response->set(http::field::content_type, "text/plain; charset=utf-8");
            response->body() = "Conexão recusada.";
            response->prepare_payload();
            response->keep_alive(false);
            http::async_write(
                ws.next_layer(), *response,
                [self = shared_from_this(), response](beast::error_code, std::size_t) { self->relay.drop(self); });
        }

        void accept() {
            beast::get_lowest_layer(ws).expires_never();
            ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
            ws.read_message_max(kMaxClientMessage);
            ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
                if (ec) return self->relay.drop(self);
                self->read();
            });
        }

        void read() {
            buffer.clear();
            ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->relay.drop(self);
                self->relay.from_client(self, beast::buffers_to_string(self->buffer.data()));
                self->read();
            });
        }

        void send(std::string text) {
            if (!open) return;
            backlog += text.size();
            if (backlog > kMaxClientBacklog) return relay.drop(shared_from_this());
            outbox.push_back(std::move(text));
            if (!writing) write_next();
        }

        void write_next() {
            if (outbox.empty() || !open) {
                writing = false;
                return;
            }
            writing = true;
            ws.text(true);
            ws.async_write(asio::buffer(outbox.front()),
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec) return self->relay.drop(self);
                               self->backlog -= self->outbox.front().size();
                               self->outbox.pop_front();
                               self->write_next();
                           });
        }

        void close() {
            open = false;
            beast::error_code ignored;
            beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(ws).close();
        }
    };

    // The browser's pipe may close under a write, here (asio may write at once)
    // or on the relay's thread.
    void start(platform::Fd in, platform::Fd out) {
        platform::SigpipeBlock block;
        to_browser.assign(in.release());
        from_browser.assign(out.release());
        command("Browser.getVersion", json::object(), [this](const json& reply) {
            if (!ready_set && reply.contains("result")) {
                ready_set = true;
                answered.set_value(true);
            }
        });
        read_pipe();
        accept_next();
        thread = std::thread([self = shared_from_this()] {
            platform::SigpipeBlock block;
            self->io.run();
        });
    }

    void stop() {
        asio::post(io, [this] {
            gone = true;
            beast::error_code ignored;
            acceptor.close(ignored);
            to_browser.close(ignored);
            from_browser.close(ignored);
            for (const auto& client : clients) client->close();
            clients.clear();
            owners.clear();
            pending.clear();
            io.stop();
        });
        if (thread.joinable()) thread.join();
    }

    void accept_next() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            auto client = std::make_shared<Client>(*this, std::move(socket));
            // Runs on this thread, inside take(): the evicted client's pending
            // read ends with the closed socket and drops it.
            client->slot = slots.take([weak = std::weak_ptr<Client>(client)] {
                if (const auto evicted = weak.lock()) evicted->close();
            });
            // Without a slot (every one holds a client that showed the token),
            // the newcomer is closed as it goes out of scope.
            if (client->slot) {
                clients.insert(client);
                client->read_request();
            }
            accept_next();
        });
    }

    void command(const std::string& method, json params, std::function<void(const json&)> done) {
        const std::int64_t id = next_id++;
        pending[id] = std::move(done);
        to_pipe(dump({{"id", id}, {"method", method}, {"params", std::move(params)}}));
    }

    void attach(const std::shared_ptr<Client>& client) {
        if (gone) return drop(client);
        command("Target.attachToBrowserTarget", json::object(), [this, client](const json& reply) {
            const auto session = text_at(reply, "/result/sessionId"_json_pointer);
            if (session.empty() || !client->open) return drop(client);
            client->session = session;
            owners[session] = client;
            client->accept();
        });
    }

    void drop(const std::shared_ptr<Client>& client) {
        if (!clients.erase(client)) return;
        client->close();
        std::erase_if(owners, [&](const auto& entry) { return entry.second == client; });
        if (!client->session.empty() && !gone)
            command("Target.detachFromTarget", {{"sessionId", client->session}}, [](const json&) {});
    }

    void from_client(const std::shared_ptr<Client>& client, const std::string& text) {
        auto parsed = relay_message_parse(text);
        if (!parsed) return;
        if (parsed->too_deep) {
            if (auto answer = too_deep_answer(parsed->value)) client->send(dump(*answer));
            return;
        }
        json& message = parsed->value;
        if (!message.contains("sessionId")) {
            message["sessionId"] = client->session;
        } else {
            const auto owner =
                owners.find(message["sessionId"].is_string() ? message["sessionId"].get<std::string>() : std::string());
            if (owner == owners.end() || owner->second != client) {
                json refusal = {{"error", {{"code", -32001}, {"message", "Session not found"}}}};
                if (message.contains("id")) refusal["id"] = message["id"];
                refusal["sessionId"] = message["sessionId"];
                return client->send(dump(refusal));
            }
        }
        to_pipe(dump(message));
    }

    void from_browser_message(const std::string& text) {
        auto parsed = relay_message_parse(text);
        if (!parsed) return;
        if (parsed->too_deep) {
            auto answer = too_deep_answer(parsed->value);
            if (!answer) return;
            parsed->value = std::move(*answer);
        }
        json& message = parsed->value;
        const auto session = message.find("sessionId");
        if (session == message.end() || !session->is_string()) {
            const auto id = message.find("id");
            if (id == message.end() || !id->is_number_integer()) return;
            auto done = pending.find(id->get<std::int64_t>());
            if (done == pending.end()) return;
            auto handler = std::move(done->second);
            pending.erase(done);
            handler(message);
            return;
        }
        const auto owner = owners.find(session->get<std::string>());
        if (owner == owners.end()) return;
        const std::shared_ptr<Client> client = owner->second;
        const std::string method = text_at(message, "/method"_json_pointer);
        const std::string child = text_at(message, "/params/sessionId"_json_pointer);
        if (method == "Target.attachedToTarget" && !child.empty()) owners[child] = client;
        if (method == "Target.detachedFromTarget" && child != client->session) owners.erase(child);
        // The client's browser-level session is the one it spoke to without naming any.
        if (session->get<std::string>() == client->session) message.erase("sessionId");
        client->send(dump(message));
    }

    void read_pipe() {
        asio::async_read_until(from_browser, asio::dynamic_buffer(pipe_input), '\0',
                               [this](beast::error_code ec, std::size_t length) {
                                   if (ec) return browser_ended();
                                   const std::string text = pipe_input.substr(0, length - 1);
                                   pipe_input.erase(0, length);
                                   from_browser_message(text);
                                   read_pipe();
                               });
    }

    void to_pipe(std::string text) {
        if (gone) return;
        text.push_back('\0');
        pipe_output.push_back(std::move(text));
        if (!pipe_writing) write_pipe();
    }

    void write_pipe() {
        if (pipe_output.empty()) {
            pipe_writing = false;
            return;
        }
        pipe_writing = true;
        asio::async_write(to_browser, asio::buffer(pipe_output.front()), [this](beast::error_code ec, std::size_t) {
            if (ec) return browser_ended();
            pipe_output.pop_front();
            write_pipe();
        });
    }

    void browser_ended() {
        if (gone.exchange(true)) return;
        if (!ready_set) {
            ready_set = true;
            answered.set_value(false);
        }
        beast::error_code ignored;
        acceptor.close(ignored);
        for (const auto& client : std::set(clients)) drop(client);
        pending.clear();
    }
};

DevtoolsRelay::DevtoolsRelay(std::optional<std::uint16_t> remembered, RelayPortWait wait)
    : impl_(std::make_shared<Impl>(remembered, wait)),
      route_(std::make_unique<app::DevtoolsRoute>(impl_->path(), impl_->port)) {}

DevtoolsRelay::~DevtoolsRelay() {
    route_.reset();
    impl_->stop();
}

void DevtoolsRelay::run(platform::Fd to_browser, platform::Fd from_browser) {
    impl_->start(std::move(to_browser), std::move(from_browser));
}

bool DevtoolsRelay::wait_ready(std::chrono::milliseconds timeout) {
    return impl_->ready.wait_for(timeout) == std::future_status::ready && impl_->ready.get();
}

bool DevtoolsRelay::browser_gone() const { return impl_->gone; }

std::uint16_t DevtoolsRelay::port() const { return impl_->port; }

std::string DevtoolsRelay::ws_url() const { return fmt::format("ws://127.0.0.1:{}{}", impl_->port, impl_->path()); }

}  // namespace kestrova::data_cards
