/*
 * Stands in for the page side in tests: it keeps replies, events and channel messages in memory
 * under one mutex, so back-end threads can write while the test thread reads. Replies alone wake a
 * waiter; the other two are read as copies of what has arrived so far. Whether a channel message
 * counts as delivered is a switch the test sets.
 */
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/frontend.hpp"

namespace kestrova::app::testing {

// A front end that records what the back end sends and lets a test wait for it.
class RecordingFrontend : public Frontend {
public:
    struct ChannelSend {
        ChannelRef ref;
        std::uint64_t seq;
        ChannelMessage message;
    };

    void reply(CallRef call, Reply reply) override {
        std::lock_guard lock(mutex_);
        replies_.emplace_back(call.id, std::move(reply));
        changed_.notify_all();
    }
    void emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
    }
    bool page_open() override { return true; }
    // A refused message is recorded too, so a test can still look at what was sent after
    // set_delivering(false).
    bool send(ChannelRef channel, std::uint64_t seq, ChannelMessage message) override {
        std::lock_guard lock(mutex_);
        sends_.push_back({channel, seq, std::move(message)});
        return delivering_;
    }

    // Waits for the reply to call `id` (each call is answered once).
    Reply wait_reply(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        // Points into replies_, which a later reply may reallocate, so the value is copied out
        // while the lock is still held. There is no time limit: a call that is never answered
        // blocks the test here.
        const Reply* found = nullptr;
        changed_.wait(lock, [&] {
            for (const auto& [call, reply] : replies_)
                if (call == id) found = &reply;
            return found != nullptr;
        });
        return *found;
    }
    std::size_t reply_count(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& entry : replies_) n += entry.first == id;
        return n;
    }
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<ChannelSend> sends() {
        std::lock_guard lock(mutex_);
        return sends_;
    }
    void set_delivering(bool value) {
        std::lock_guard lock(mutex_);
        delivering_ = value;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::uint64_t, Reply>> replies_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::vector<ChannelSend> sends_;
    bool delivering_ = true;
};

}  // namespace kestrova::app::testing
