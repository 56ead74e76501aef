/*
 * Carries messages from the program to a page and takes the page's acknowledgements back. A send
 * numbers its message and hands it to the front end through the link, while the registry routes
 * acknowledgements and page departures to the right channel by session and id. Sending and
 * listening use separate locks, and listeners are called with neither held.
 */
#include "app/channel.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/compact_json.hpp"

namespace kestrova::app {

namespace {
// The registry looks for entries of dropped channels only this often.
constexpr std::size_t kMinPruneSize = 64;
}  // namespace

std::shared_ptr<Channel> Channel::open(const std::shared_ptr<FrontendLink>& frontend, ChannelRef ref) {
    // The registry keeps only a weak pointer, so the channel lives no longer than the caller holds
    // the returned one.
    auto channel = std::make_shared<Channel>(frontend, ref);
    frontend->with([&](Frontend& open) { open.channels().add(channel); });
    return channel;
}

bool Channel::send(const nlohmann::json& value) { return send_message(compact_json(value), 0); }

bool Channel::send_json_text(std::string text) { return send_message(std::move(text), 0); }

bool Channel::send_bytes(std::span<const std::uint8_t> bytes) {
    return send_message(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), bytes.size());
}

bool Channel::send_message(ChannelMessage message, std::uint64_t bytes) {
    // The sequence number and the hand-over happen under one lock so that the
    // front end's queue holds this channel's messages in sequence order.
    std::lock_guard lock(mutex_);
    if (gone_) return false;
    // Counted before the hand-over, because the acknowledgement may arrive on another thread
    // before this call returns; counted later, those bytes would stay in flight for good.
    unacknowledged_ += bytes;
    bool taken = false;
    frontend_->with([&](Frontend& frontend) { taken = frontend.send(ref_, next_seq_++, std::move(message)); });
    if (taken) return true;
    refused_ = true;
    return false;
}

void Channel::on_change(std::function<void()> changed) {
    std::lock_guard lock(listener_mutex_);
    changed_ = std::move(changed);
}

void Channel::acknowledge(std::uint64_t bytes) {
    // A page never acknowledges more than it was sent; a confused one cannot
    // make room beyond nothing in flight.
    std::uint64_t now = unacknowledged_;
    // A failed exchange reloads `now`, so bytes added by a concurrent send are not lost. With 100
    // in flight and 150 acknowledged, min takes off 100 and the count ends at 0 instead of
    // wrapping.
    while (!unacknowledged_.compare_exchange_weak(now, now - std::min(now, bytes))) {
    }
    notify();
}

void Channel::page_gone() {
    gone_ = true;
    notify();
}

void Channel::notify() {
    std::function<void()> changed;
    {
        std::lock_guard lock(listener_mutex_);
        // Copied so that the callback may itself call on_change without deadlocking.
        changed = changed_;
    }
    if (changed) changed();
}

void ChannelRegistry::add(const std::shared_ptr<Channel>& channel) {
    std::lock_guard lock(mutex_);
    // Doubling the limit keeps sweeps rare as the map grows: 64 entries all alive move it to 128,
    // while 10 survivors leave it at 64.
    if (channels_.size() >= prune_at_) {
        std::erase_if(channels_, [](const auto& entry) { return entry.second.expired(); });
        prune_at_ = std::max(kMinPruneSize, 2 * channels_.size());
    }
    channels_[{channel->ref().session, channel->ref().id}] = channel;
}

void ChannelRegistry::acknowledge(ChannelRef ref, std::uint64_t bytes) {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(mutex_);
        if (auto it = channels_.find({ref.session, ref.id}); it != channels_.end()) channel = it->second.lock();
    }
    if (channel) channel->acknowledge(bytes);
}

void ChannelRegistry::page_gone(SessionId session) {
    std::vector<std::shared_ptr<Channel>> gone;
    {
        std::lock_guard lock(mutex_);
        // Keys sort by session first and ids are unsigned, so {session, 0} is the lowest key the
        // page can have and its channels follow in one run.
        auto first = channels_.lower_bound({session, 0});
        auto last = first;
        for (; last != channels_.end() && last->first.first == session; ++last)
            if (auto channel = last->second.lock()) gone.push_back(std::move(channel));
        channels_.erase(first, last);
    }
    // Told after the registry is unlocked, since a listener may open or acknowledge a channel and
    // so need the same mutex.
    for (const auto& channel : gone) channel->page_gone();
}

}  // namespace kestrova::app
