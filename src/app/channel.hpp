#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "app/frontend.hpp"

namespace kestrova::app {

// A per-call message channel back to the page. Thread-safe: messages sent from
// any thread reach the page in the order their send calls took the lock.
// Bytes stay counted as unacknowledged until the page says it took them in, so
// a sender can hold back while the page is behind.
class Channel {
public:
    // A channel that the front end's acknowledgements and departures reach.
    static std::shared_ptr<Channel> open(const std::shared_ptr<FrontendLink>& frontend, ChannelRef ref);
    static std::shared_ptr<Channel> open(Frontend& frontend, ChannelRef ref) { return open(frontend.link(), ref); }
    Channel(std::shared_ptr<FrontendLink> frontend, ChannelRef ref) : frontend_(std::move(frontend)), ref_(ref) {}
    Channel(Frontend& frontend, ChannelRef ref) : Channel(frontend.link(), ref) {}

    // Each returns whether the channel still delivers (its page, and the
    // front end, are still there).
    bool send(const nlohmann::json& value);
    bool send_json_text(std::string text);
    bool send_bytes(std::span<const std::uint8_t> bytes);

    ChannelRef ref() const { return ref_; }
    // Bytes sent that the page has not acknowledged yet.
    std::uint64_t unacknowledged() const { return unacknowledged_; }
    // False once the page has gone or refused a message.
    bool delivers() const { return !gone_ && !refused_; }
    // `changed` runs after each acknowledgement and after the page's departure,
    // on the front end's thread and outside this channel's lock; never inside
    // a send. A later call replaces it.
    void on_change(std::function<void()> changed);

    // For the front end.
    void acknowledge(std::uint64_t bytes);
    void page_gone();

private:
    bool send_message(ChannelMessage message, std::uint64_t bytes);
    void notify();

    const std::shared_ptr<FrontendLink> frontend_;
    const ChannelRef ref_;
    std::mutex mutex_;
    std::uint64_t next_seq_ = 0;
    std::atomic<std::uint64_t> unacknowledged_{0};
    // Told by the front end: nothing more is handed to it.
    std::atomic<bool> gone_{false};
    std::atomic<bool> refused_{false};
    std::mutex listener_mutex_;
    std::function<void()> changed_;
};

// The open channels of one front end, by page and id. Thread-safe.
class ChannelRegistry {
public:
    void add(const std::shared_ptr<Channel>& channel);
    // Unknown channels (closed, or of a page that has gone) are ignored.
    void acknowledge(ChannelRef ref, std::uint64_t bytes);
    // Every channel of the page stops delivering and is forgotten.
    void page_gone(SessionId session);

private:
    using Key = std::pair<SessionId, std::uint64_t>;
    std::mutex mutex_;
    std::map<Key, std::weak_ptr<Channel>> channels_;
    // Entries of channels that no longer exist are dropped when the map reaches this size.
    std::size_t prune_at_ = 0;
};

}  // namespace kestrova::app
