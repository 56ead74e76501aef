#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/bridges/bridge_connection.hpp"

// The request and answer lines that every bridge handler shares: one JSON
// object per connection, carrying the bridge's token, one JSON line back.
namespace kestrova::app {

// A request whose token the bridge does not know: wrong, or of a session that
// is gone. Says nothing of any card.
inline constexpr const char* kBridgeRefused =
    "Pedido recusado: a chave de acesso deste servidor de ferramentas não vale neste Kestrova (ela é de uma sessão "
    "que já terminou, ou não veio dele). Abra a sessão do agente de novo no Kestrova.";
// A request with a known token that names another agent, card or kind than
// the token stands for.
inline constexpr const char* kBridgeNotBound =
    "Pedido recusado: este servidor de ferramentas só atende o agente e o card para os quais o Kestrova o iniciou.";
// The answer to a request line longer than the bridge's `limit` of bytes.
std::string bridge_too_large(std::size_t limit);

struct BridgeLimits {
    std::chrono::milliseconds read_timeout;
    std::size_t max_request_bytes;
};

// Reads the request line and checks its "token" in constant time; a request
// with the token authenticates the connection. nullopt when there is nothing
// more to do: the read failed or timed out, or the connection's slot went to
// a newcomer first (no answer), or the token differs (the refusal has been
// answered). A line that is not JSON counts as an empty request.
std::optional<nlohmann::json> read_bridge_request(BridgeConnection& connection, const std::string& token,
                                                  const BridgeLimits& limits);
// The same with the check of the request's token given: `token_ok` is asked
// once, with the token of a request that carries a text one.
std::optional<nlohmann::json> read_bridge_request(BridgeConnection& connection,
                                                  const std::function<bool(const std::string&)>& token_ok,
                                                  const BridgeLimits& limits);

// Writes `answer` as one compact JSON line.
void write_bridge_answer(BridgeConnection& connection, const nlohmann::json& answer);

}  // namespace kestrova::app
