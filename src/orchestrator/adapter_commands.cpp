/*
 * Serializes a command to one line of JSON and hands it to the CommandSender. Both send functions
 * go through send_line, which serializes first, so a value that cannot be written sends nothing.
 * In every function here an empty optional means success and a text is the failure.
 */
#include "orchestrator/adapter_commands.hpp"

#include <nlohmann/json.hpp>

#include "orchestrator/command_channel.hpp"

namespace kestrova::orchestrator {

namespace {

// A template because nlohmann::json and ordered_json are distinct types.
template <class Json>
std::optional<std::string> dump_line(const Json& value, std::string& out) {
    try {
        // Compact, non-ASCII as UTF-8, control characters escaped: never a raw line feed.
        out = value.dump();
    } catch (const nlohmann::json::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

template <class Json>
std::optional<std::string> send_line(CommandSender& commands, const Json& value) {
    std::string line;
    if (auto error = dump_line(value, line)) return error;
    if (!commands.send(std::move(line))) return std::string(kAdapterGone);
    return std::nullopt;
}

}  // namespace

// The text carries no trailing line feed; whoever writes it to a pipe adds one.
std::optional<std::string> adapter_line_text(const nlohmann::json& value, std::string& out) {
    return dump_line(value, out);
}

std::optional<std::string> adapter_send_json(CommandSender& commands, const nlohmann::json& value) {
    return send_line(commands, value);
}

std::optional<std::string> adapter_send_message(CommandSender& commands, std::string_view type, std::string_view text,
                                                const std::vector<records::ImageAttachment>& images) {
    // ordered_json keeps insertion order. "images" is written as [] when there are none.
    nlohmann::ordered_json message{{"type", type}, {"text", text}, {"images", nlohmann::ordered_json::array()}};
    for (const auto& image : images)
        message["images"].push_back({{"name", image.name}, {"mediaType", image.media_type}, {"data", image.data}});
    return send_line(commands, message);
}

}  // namespace kestrova::orchestrator
