#include "data_cards/card_servers.hpp"

#include <algorithm>
#include <cctype>
#include <set>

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
    const std::string token = app::consult_bindings().token_for({instance, kind, card});
    json definition = {{"args", std::move(args)},
                       {"command", "node"},
                       {"env", {{app::kBridgeTokenVariable, token}}},
                       {"name", name},
                       {"timeout", kCardServerTimeoutSeconds}};
    return std::make_pair(std::move(definition), json{{"id", card}, {"servers", json::array({name})}});
}

std::string card_server_handle(std::string_view label, std::string_view fallback) {
    constexpr std::size_t kMaxHandle = 24;
    std::string handle;
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte))
            handle += static_cast<char>(std::tolower(byte));
        else if (handle.empty() || handle.back() != '-')
            handle += '-';
    }
    const auto first = handle.find_first_not_of('-');
    if (first == std::string::npos) return std::string(fallback);
    handle = handle.substr(first, handle.find_last_not_of('-') - first + 1);
    return handle.substr(0, kMaxHandle);
}

std::vector<std::string> card_server_names(std::string_view prefix, const std::vector<std::string>& labels,
                                           std::string_view fallback) {
    std::vector<std::string> names;
    std::set<std::string> given;
    for (const auto& label : labels) {
        const std::string base = std::string(prefix) + card_server_handle(label, fallback);
        std::string name = base;
        // A numbered name may be another card's own ("x", "x", "x-2"): skip
        // to the next number rather than start two servers of one name.
        for (int n = 2; given.contains(name); ++n) name = base + "-" + std::to_string(n);
        given.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace kestrova::data_cards
