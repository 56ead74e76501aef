#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/bridges/connection_slots.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/frontend.hpp"
#include "app/frontend_event_queue.hpp"
#include "shell/common/page_backlog.hpp"

// Serve mode: the page over HTTP and one WebSocket per page, on 127.0.0.1 only.
namespace kestrova::shell {

class WsSession;

// Pages and asset requests at one time.
inline constexpr std::size_t kMaxServeConnections = 64;

struct ServeLimits {
    std::size_t max_connections = kMaxServeConnections;
    // For each request's headers; a page's WebSocket has none once it is open.
    std::chrono::milliseconds request_deadline = app::kRequestDeadline;
    // What a page may fall behind before its connection is closed.
    std::size_t max_page_backlog = kMaxPageBacklog;
};

class ServeFrontend final : public app::Frontend {
public:
    // Binds 127.0.0.1:`port` (0: the system picks one) and takes SIGINT and
    // SIGTERM over. Throws on failure.
    // Only an open page WebSocket (token, Origin and Host checked) keeps its
    // connection: when all are taken, a new one closes the oldest other.
    ServeFrontend(std::uint16_t port, std::string token, ServeLimits limits = {});
    ~ServeFrontend() override;

    // Must be set before run(); the dispatcher is built with this front end.
    void set_dispatcher(app::Dispatcher& dispatcher) { dispatcher_ = &dispatcher; }

    std::uint16_t port() const { return port_; }
    // http://127.0.0.1:PORT/#token=...
    std::string url() const;

    // Runs the event loop on the calling thread (the at-once commands' thread)
    // until stop(), SIGINT or SIGTERM (also one that came since construction),
    // then closes the listening port. Thread-safe: stop().
    void run();
    void stop();

    // Frontend: thread-safe.
    void reply(app::CallRef call, app::Reply reply) override;
    void emit(std::string_view event, std::string payload) override;
    bool send(app::ChannelRef channel, std::uint64_t seq, app::ChannelMessage message) override;
    bool page_open() override { return events_.page_open(); }

private:
    friend class WsSession;
    friend class HttpSession;
    struct Io;

    void accept();
    std::shared_ptr<WsSession> session(app::SessionId id);
    void add_session(const std::shared_ptr<WsSession>& session);
    void remove_session(app::SessionId id, bool was_ready);
    void page_ready(const std::shared_ptr<WsSession>& session);

    std::unique_ptr<Io> io_;
    std::uint16_t port_ = 0;
    const std::string token_;
    const std::chrono::milliseconds request_deadline_;
    const std::size_t max_page_backlog_;
    app::ConnectionSlots slots_;
    app::Dispatcher* dispatcher_ = nullptr;
    app::FrontendEventQueue events_;
    std::mutex sessions_mutex_;
    std::map<app::SessionId, std::weak_ptr<WsSession>> sessions_;
    std::set<app::SessionId> ready_;  // pages that said they are ready
    std::atomic<app::SessionId> next_session_{1};
};

}  // namespace kestrova::shell
