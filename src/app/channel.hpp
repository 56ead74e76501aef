#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/frontend.hpp"

namespace kestrova::app {

// A per-call message channel back to the page. Thread-safe: messages sent from
// any thread reach the page in the order their send calls took the lock.
class Channel {
public:
    Channel(Frontend& frontend, ChannelRef ref) : frontend_(frontend), ref_(ref) {}

    // Each returns whether the channel still delivers (its page is still there).
    bool send(const nlohmann::json& value);
    bool send_json_text(std::string text);
    bool send_bytes(std::span<const std::uint8_t> bytes);

    ChannelRef ref() const { return ref_; }

private:
    bool send_message(ChannelMessage message);

    Frontend& frontend_;
    const ChannelRef ref_;
    std::mutex mutex_;
    std::uint64_t next_seq_ = 0;
};

}  // namespace kestrova::app
