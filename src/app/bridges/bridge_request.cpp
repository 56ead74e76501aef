/*
 * Turns one line from a connection into a checked JSON request and writes answers back as one
 * line. Size is checked first, then the token, then the connection's slot, and nesting depth last.
 * Whenever nullopt comes back, any answer due has already been written, so the caller simply
 * returns.
 */
#include "app/bridges/bridge_request.hpp"

#include <nlohmann/json.hpp>

#include "base/constant_time.hpp"
#include "base/json_depth.hpp"

namespace kestrova::app {

using nlohmann::json;

std::string bridge_too_large(std::size_t limit) {
    std::string digits = std::to_string(limit);
    // Puts a dot before each group of three digits, from the right: 1048576 becomes "1048.576",
    // then "1.048.576". Up to three digits stay as they are.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ".");
    // Whole units, rounded down: 65536 gives "64 KiB".
    const std::string units =
        limit >= 1'048'576 ? std::to_string(limit / 1'048'576) + " MiB" : std::to_string(limit / 1024) + " KiB";
    return "O pedido passa do limite de " + digits + " bytes (" + units +
           ") que o Kestrova aceita por chamada. Envie menos dados, por exemplo em partes.";
}

std::optional<json> read_bridge_request(BridgeConnection& connection, const std::string& token,
                                        const BridgeLimits& limits) {
    return read_bridge_request(
        connection, [&token](const std::string& given) { return constant_time_equal(given, token); }, limits);
}

std::optional<json> read_bridge_request(BridgeConnection& connection,
                                        const std::function<bool(const std::string&)>& token_ok,
                                        const BridgeLimits& limits) {
    auto line = connection.read_line(limits.read_timeout, limits.max_request_bytes);
    if (!line) return std::nullopt;
    // Answered before any token check, since the cut line cannot be parsed for its token.
    if (line->too_long) {
        write_bridge_answer(connection, {{"error", bridge_too_large(limits.max_request_bytes)}});
        return std::nullopt;
    }
    bool too_deep = false;
    json request;
    try {
        request = json_parse_bounded(line->text, kMaxJsonDepth, too_deep);
    } catch (const json::parse_error&) {
    }
    // After a parse error request is still null; an empty object makes the token lookup fail
    // normally and end in the refusal.
    if (!request.is_object()) request = json::object();
    const auto given = request.find("token");
    if (given == request.end() || !given->is_string() || !token_ok(given->get_ref<const std::string&>())) {
        write_bridge_answer(connection, {{"error", kBridgeRefused}});
        return std::nullopt;
    }
    if (!connection.authenticate()) return std::nullopt;
    // Held back until here, so a peer without a valid token gets only the general refusal.
    if (too_deep) {
        write_bridge_answer(connection,
                            {{"error", "A requisição tem mais de 127 níveis de aninhamento e foi recusada."}});
        return std::nullopt;
    }
    return request;
}

void write_bridge_answer(BridgeConnection& connection, const json& answer) {
    // Invalid UTF-8 is replaced, where the default handler would throw. Newlines inside strings
    // come out escaped, which keeps the answer on one line.
    connection.write_line(answer.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace kestrova::app
