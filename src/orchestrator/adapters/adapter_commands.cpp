/*
 * Builds the JSON lines sent to an adapter and keeps them within kAdapterLineLimit. Sending
 * serializes the value, checks the length of the result and only then hands it to the
 * CommandSender. adapter_message_too_long lets a caller ask beforehand, using a size that
 * adapter_message_size computes without serializing. That count mirrors message_value and
 * dump_line, so a change to the message's keys or escaping must be made in both places.
 */
#include "orchestrator/adapters/adapter_commands.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "orchestrator/adapters/command_channel.hpp"

namespace kestrova::orchestrator {

namespace {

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

// Decimal megabytes with a comma as the decimal sign: 2345678 bytes become "2,3".
std::string too_long(std::size_t bytes) {
    std::string megabytes = fmt::format("{:.1f}", static_cast<double>(bytes) / 1'000'000);
    std::replace(megabytes.begin(), megabytes.end(), '.', ',');
    return "A mensagem para o agente tem " + megabytes +
           " MB com as imagens, acima do limite de 2 MB que ele recebe de uma vez. Anexe menos imagens, imagens "
           "menores ou encurte o texto.";
}

template <class Json>
std::optional<std::string> send_line(CommandSender& commands, const Json& value) {
    std::string line;
    if (auto error = dump_line(value, line)) return error;
    // A line of exactly the limit still passes. The size is that of the JSON text alone.
    if (line.size() > kAdapterLineLimit) return too_long(line.size());
    if (!commands.send(std::move(line))) return std::string(kAdapterGone);
    return std::nullopt;
}

// Keys come out in the order written here, since ordered_json does not sort them.
nlohmann::ordered_json message_value(std::string_view type, std::string_view text,
                                     const std::vector<records::ImageAttachment>& images) {
    nlohmann::ordered_json message{{"type", type}, {"text", text}, {"images", nlohmann::ordered_json::array()}};
    for (const auto& image : images)
        message["images"].push_back({{"name", image.name}, {"mediaType", image.media_type}, {"data", image.data}});
    return message;
}

}  // namespace

std::optional<std::string> adapter_line_text(const nlohmann::json& value, std::string& out) {
    return dump_line(value, out);
}

std::optional<std::string> adapter_send_json(CommandSender& commands, const nlohmann::json& value) {
    return send_line(commands, value);
}

std::optional<std::string> adapter_send_message(CommandSender& commands, std::string_view type, std::string_view text,
                                                const std::vector<records::ImageAttachment>& images) {
    return send_line(commands, message_value(type, text, images));
}

std::optional<std::size_t> adapter_message_size(std::string_view type, std::string_view text,
                                                const std::vector<records::ImageAttachment>& images) {
    // Counted, not written: the serializer's own escapes (no ASCII escaping),
    // so a large prompt is not serialized twice under the Coordinator lock.
    std::size_t size = 0;
    const auto quoted = [&](std::string_view value) {
        // Invalid UTF-8 makes the serializer throw, so such a text has no size.
        if (!utf8_valid(value)) return false;
        // The 2 is for the surrounding quotes. A two-byte text of "a" and a line feed counts 5: 2
        // bytes, 2 quotes and 1 more for the escape.
        size += value.size() + 2;
        for (const unsigned char c : value) {
            if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
                size += 1;
            else if (c < 0x20)
                size += 5;
        }
        return true;
    };
    // The fixed part is 29 bytes. Type "send" adds 6 and an empty text 2, so the smallest such
    // message is 37 bytes.
    size += std::string_view(R"({"type":,"text":,"images":[]})").size();
    if (!quoted(type) || !quoted(text)) return std::nullopt;
    for (const auto& image : images) {
        // Each image has 30 fixed bytes, plus a separating comma for all but the first, which is
        // recognized by its address.
        size += std::string_view(R"({"name":,"mediaType":,"data":})").size() + (&image == images.data() ? 0 : 1);
        if (!quoted(image.name) || !quoted(image.media_type) || !quoted(image.data)) return std::nullopt;
    }
    return size;
}

std::optional<std::string> adapter_message_too_long(std::string_view text,
                                                    const std::vector<records::ImageAttachment>& images,
                                                    std::size_t reserve) {
    // A text the serializer refuses is reported when it is sent.
    const std::optional<std::size_t> size = adapter_message_size("send", text, images);
    // `reserve` is room the caller wants kept free on top of the message; it also counts in the
    // size shown to the user.
    if (!size || *size + reserve <= kAdapterLineLimit) return std::nullopt;
    return too_long(*size + reserve);
}

}  // namespace kestrova::orchestrator
