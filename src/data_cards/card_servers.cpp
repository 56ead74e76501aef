/*
 * Builds the pair an adapter needs for one card: the definition that starts its tool server and
 * the entry that links the card to it. The consult bridge comes first, since its handover
 * arguments go on the command line between the script and the card's own options.
 */
#include "data_cards/card_servers.hpp"

#include <algorithm>

#include "app/bridges/bridge_handover.hpp"
#include "app/bridges/consult_bindings.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "app/scripts_dir.hpp"

namespace kestrova::data_cards {

using nlohmann::json;

std::optional<std::pair<json, json>> card_mcp_server_entry(const std::string& instance, const std::string& kind,
                                                           const std::string& card, const std::string& name,
                                                           const std::string& about) {
    const app::BridgeEndpoint* bridge = app::loopback_bridge_consult();
    if (!bridge) return std::nullopt;
    std::string script = (app::scripts_dir() / "scripts" / "card-mcp.mjs").string();
    std::replace(script.begin(), script.end(), '\\', '/');
    const app::BridgeHandover handover = app::bridge_handover(*bridge);
    json args = {script};
    for (const auto& arg : handover.args) args.push_back(arg);
    for (const auto& arg :
         {"--agent", instance.c_str(), "--card", card.c_str(), "--kind", kind.c_str(), "--about", about.c_str()})
        args.push_back(arg);
    // Uses the same instance, kind and card as the arguments above; the two must stay in step, or
    // the server would present a token bound to something else.
    const std::string token = app::consult_bindings().token_for({instance, kind, card});
    json definition = {{"args", std::move(args)},
                       {"command", "node"},
                       {"env", {{app::kBridgeTokenVariable, token}}},
                       {"name", name},
                       {"timeout", kCardServerTimeoutSeconds}};
    return std::make_pair(std::move(definition), json{{"id", card}, {"servers", json::array({name})}});
}

}  // namespace kestrova::data_cards
