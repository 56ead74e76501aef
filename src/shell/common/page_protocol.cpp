/*
 * Translates between the JSON or binary messages of the page and the program's own types. Incoming
 * text goes through parse_message, which picks the result by its "type" member, while a binary
 * frame is split into header and body by parse_page_frame. Both report malformed input as
 * std::invalid_argument, so a front end has one exception type to catch. Outgoing messages are
 * mostly joined from strings, with values that are already JSON put in unchanged.
 */
#include "shell/common/page_protocol.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/base64.hpp"
#include "base/json_depth.hpp"

namespace kestrova::shell {

namespace {

using nlohmann::json;

// A call carries its argument values two levels down ({"args": {"key": value}}),
// so each of them keeps within the program's nesting limit.
constexpr std::size_t kMaxMessageDepth = kMaxJsonDepth + 2;
constexpr const char* kTooDeep = "Os dados enviados têm mais de 127 níveis de aninhamento e foram recusados.";

json parse_bounded(std::string_view text, bool& too_deep) {
    return json_parse_bounded(text, kMaxMessageDepth, too_deep);
}

// A dialog's filters are the page's wording, shown as they come; only their
// extensions become glob patterns, so those are plain names.
constexpr std::size_t kMaxFilters = 10;
constexpr std::size_t kMaxFilterName = 100;  // characters
constexpr std::size_t kMaxExtensions = 20;
constexpr std::size_t kMaxExtension = 32;
constexpr const char* kTooManyFilters = "O diálogo de arquivos aceita no máximo 10 filtros.";
constexpr const char* kBadFilterName = "Cada filtro do diálogo de arquivos precisa de um nome de 1 a 100 caracteres.";
constexpr const char* kBadExtensionCount = "Cada filtro do diálogo de arquivos precisa de 1 a 20 extensões.";
constexpr const char* kBadExtension =
    "Uma extensão de arquivo deve ser um nome simples de até 32 letras, números, pontos, hífens ou sublinhados, "
    "sem barras nem curingas.";

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would throw
// while an answer is being built.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Refuses -1, 1.5 and "3" alike. Without the type check, get would turn -1 into a huge count.
std::uint64_t unsigned_at(const json& message, const char* key) {
    const json& value = message.at(key);
    if (!value.is_number_unsigned()) throw std::invalid_argument(std::string(key) + " is not a count");
    return value.get<std::uint64_t>();
}

PageCall call_from(const json& message) {
    PageCall call;
    call.id = message.at("id").get<std::uint64_t>();
    call.cmd = message.at("cmd").get<std::string>();
    return call;
}

// Characters of valid UTF-8 text (the parser has checked it): its bytes that
// do not continue one.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    // A continuation byte has the form 10xxxxxx. "é" is C3 A9: C3 counts, A9 does not, so the
    // result is 1.
    for (const unsigned char byte : text) count += (byte & 0xC0) != 0x80;
    return count;
}

bool plain_extension(const std::string& extension) {
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    const auto alphanumeric = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    // The first character must be a letter or digit, so "tar.gz" passes and ".gz" does not.
    if (extension.empty() || extension.size() > kMaxExtension || !alphanumeric(extension.front())) return false;
    return std::all_of(extension.begin(), extension.end(),
                       [&](char c) { return alphanumeric(c) || c == '.' || c == '-' || c == '_'; });
}

std::vector<DialogFilter> filters_from(const json& message) {
    const auto it = message.find("filters");
    // A missing list and a null one both mean no filters; any other value that is not an array is
    // an error.
    if (it == message.end() || it->is_null()) return {};
    if (!it->is_array()) throw std::invalid_argument("filters is not a list");
    if (it->size() > kMaxFilters) throw std::invalid_argument(kTooManyFilters);
    std::vector<DialogFilter> filters;
    for (const json& entry : *it) {
        DialogFilter filter{entry.at("name").get<std::string>(), {}};
        // The limit counts characters, not bytes, so a name of 100 accented letters is accepted
        // although it takes 200 bytes.
        const std::size_t length = characters(filter.name);
        if (length == 0 || length > kMaxFilterName) throw std::invalid_argument(kBadFilterName);
        const json& extensions = entry.at("extensions");
        if (!extensions.is_array() || extensions.empty() || extensions.size() > kMaxExtensions)
            throw std::invalid_argument(kBadExtensionCount);
        for (const json& extension : extensions) {
            filter.extensions.push_back(extension.get<std::string>());
            // One bad extension rejects the whole dialog message; the filters gathered so far are
            // discarded with the exception.
            if (!plain_extension(filter.extensions.back())) throw std::invalid_argument(kBadExtension);
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Only an executable to open can be kept, as an IDE.
bool remember_ide(const json& message, const PageDialog& dialog) {
    const auto it = message.find("remember");
    if (it == message.end() || it->is_null()) return false;
    // Reads the save and directory choices from the dialog, so those must be filled in before this
    // is called.
    if (*it != "ide" || dialog.save || dialog.directory) throw std::invalid_argument("unknown dialog purpose");
    return true;
}

PageDialog dialog_from(const json& message) {
    const json& path = message.at("defaultPath");
    // The values follow the member order of PageDialog. The last, empty one stands for
    // remember_ide, which is set below once the dialog can be checked.
    PageDialog dialog{message.at("save").get<bool>(),
                      message.at("directory").get<bool>(),
                      message.at("title").get<std::string>(),
                      path.is_null() ? std::string() : path.get<std::string>(),
                      filters_from(message),
                      {}};
    dialog.remember_ide = remember_ide(message, dialog);
    // A dialog without an id keeps 0, and its answer carries that 0 back.
    if (message.contains("id")) dialog.id = unsigned_at(message, "id");
    return dialog;
}

app::RawBody raw_body(const json& header, std::vector<std::uint8_t> bytes) {
    app::RawBody body{std::move(bytes), {}};
    // Headers are optional: a missing or non-object member leaves the map empty, and a header
    // whose value is not a string is skipped.
    if (auto it = header.find("headers"); it != header.end() && it->is_object())
        for (const auto& [key, value] : it->items())
            if (value.is_string()) body.headers.emplace(key, value.get<std::string>());
    return body;
}

std::vector<std::uint8_t> decode_base64(const std::string& text) {
    auto bytes = base64_decode_canonical(text);
    if (!bytes) throw std::invalid_argument("bad base64 body");
    // Moves the bytes out of the optional, so a large body is not copied.
    return std::move(*bytes);
}

std::string channel_head(const app::ChannelRef& channel, std::uint64_t seq) {
    // Leaves the object open, as in {"type":"channel","channel":3,"seq":7, so each caller can add
    // its own last member and must close the brace.
    return R"({"type":"channel","channel":)" + std::to_string(channel.id) + R"(,"seq":)" + std::to_string(seq);
}

// Parses a text message; `body_as_base64` decides whether a "body" member
// makes it a raw-body call.
PageMessage parse_message(std::string_view text, bool body_as_base64) {
    try {
        bool too_deep = false;
        const json message = parse_bounded(text, too_deep);
        const auto type = message.at("type").get<std::string>();
        if (type == "ready") return PageSignal::ready;
        if (type == "close") return PageSignal::close_window;
        if (type == "beat") return PageSignal::beat;
        if (type == "ack") return PageAck{unsigned_at(message, "channel"), unsigned_at(message, "bytes")};
        if (type == "dialog") return dialog_from(message);
        if (type == "dialog-taken") return PageDialogTaken{unsigned_at(message, "id")};
        if (type != "call") throw std::invalid_argument("unknown message type");
        // The id is read before the depth result is looked at, so that a refusal can be sent back
        // under the call's own id.
        PageCall call = call_from(message);
        if (too_deep) {
            // The payload stays unset, so a front end must look at `refusal` before it dispatches
            // the call.
            call.refusal = kTooDeep;
            return call;
        }
        // In a desktop message "body" takes precedence over "args". In a plain text message "body"
        // is ignored, and missing arguments become an empty object.
        if (body_as_base64 && message.contains("body"))
            call.payload = raw_body(message, decode_base64(message.at("body").get<std::string>()));
        else
            call.payload = message.contains("args") ? message.at("args") : json::object();
        return call;
    } catch (const json::exception& error) {
        // Covers bad syntax, missing members and wrong types. The std::invalid_argument errors
        // thrown above are not json exceptions and pass through with their own text.
        throw std::invalid_argument(error.what());
    }
}

}  // namespace

PageMessage parse_page_message(std::string_view text) { return parse_message(text, false); }

PageMessage parse_desktop_message(std::string_view text) { return parse_message(text, true); }

PageCall parse_page_frame(std::span<const std::uint8_t> frame) {
    // Also keeps the subtraction of 4 below from wrapping around.
    if (frame.size() < 4) throw std::invalid_argument("short frame");
    // Lowest byte first: 10 01 00 00 in hexadecimal gives 16 + 256 = 272. The top byte is widened
    // before its shift, since in an int a value of 0x80 or more would reach the sign bit.
    const std::size_t length = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<std::size_t>(frame[3]) << 24;
    if (length > frame.size() - 4) throw std::invalid_argument("frame header too long");
    try {
        bool too_deep = false;
        const json header = parse_bounded({reinterpret_cast<const char*>(frame.data()) + 4, length}, too_deep);
        // A header that nests too deep is thrown out here, unlike a text call, which comes back
        // with a refusal to answer.
        if (too_deep || header.at("type") != "call") throw std::invalid_argument("unknown frame type");
        PageCall call = call_from(header);
        // The body is everything after the header, and may be empty.
        call.payload = raw_body(header, {frame.begin() + 4 + static_cast<std::ptrdiff_t>(length), frame.end()});
        return call;
    } catch (const json::exception& error) {
        throw std::invalid_argument(error.what());
    }
}

std::string reply_message(std::uint64_t id, const app::Reply& reply) {
    // An error is plain text and has to be escaped by dump. A successful reply's text is inserted
    // below as it is, so it must already be valid JSON.
    if (!reply.ok) return dump(json{{"type", "reply"}, {"id", id}, {"ok", false}, {"error", reply.text}});
    return R"({"type":"reply","id":)" + std::to_string(id) + R"(,"ok":true,"value":)" + reply.text + "}";
}

std::string dialog_message(const PageDialog& dialog, const std::optional<std::string>& path,
                           const std::optional<std::string>& refusal) {
    // A refusal wins over a path. With neither, the dialog was cancelled and "value" is null.
    json message{{"type", "dialog"}, {"id", dialog.id}, {"title", dialog.title}, {"ok", !refusal}};
    if (refusal)
        message["error"] = *refusal;
    else
        message["value"] = path ? json(*path) : json();
    return dump(message);
}

std::string event_message(std::string_view event, std::string_view payload) {
    // The event name is escaped as a JSON string, but the payload is not, so the caller must pass
    // serialized JSON.
    return R"({"type":"event","event":)" + dump(json(event)) + R"(,"payload":)" + std::string(payload) + "}";
}

std::string channel_message(const app::ChannelRef& channel, std::uint64_t seq, std::string_view value) {
    return channel_head(channel, seq) + R"(,"value":)" + std::string(value) + "}";
}

std::string channel_bytes_message(const app::ChannelRef& channel, std::uint64_t seq,
                                  std::span<const std::uint8_t> bytes) {
    // Base64 uses no character that JSON needs escaped, so the text can go straight between the
    // quotes.
    return channel_head(channel, seq) + R"(,"bytes":")" + base64_encode(bytes) + "\"}";
}

std::string channel_bytes_frame(const app::ChannelRef& channel, std::uint64_t seq,
                                std::span<const std::uint8_t> bytes) {
    const std::string header = channel_head(channel, seq) + "}";
    std::string frame(4, '\0');
    // Writes the header length lowest byte first, as parse_page_frame reads it: 300 becomes 2C 01
    // 00 00.
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
    frame += header;
    frame.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return frame;
}

}  // namespace kestrova::shell
