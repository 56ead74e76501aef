#include "app/channel.hpp"

#include <nlohmann/json.hpp>

namespace kestrova::app {

bool Channel::send(const nlohmann::json& value) {
    return send_message(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool Channel::send_json_text(std::string text) { return send_message(std::move(text)); }

bool Channel::send_bytes(std::span<const std::uint8_t> bytes) {
    return send_message(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

bool Channel::send_message(ChannelMessage message) {
    // The sequence number and the hand-over happen under one lock so that the
    // front end's queue holds this channel's messages in sequence order.
    std::lock_guard lock(mutex_);
    return frontend_.send(ref_, next_seq_++, std::move(message));
}

}  // namespace kestrova::app
