/*
 * Turns an agent's browser cards into the launch data of their tool servers, in a different shape
 * for each consumer: JSON pairs for an adapter, override texts for Codex and a configuration file
 * for a terminal. The shapes agree because they share two steps: browser_card_server_names filters
 * and names the cards, then browser_mcp_server_entry builds the arguments and token. The functions
 * that launch or list servers check the browser bridge first, since the entry builder itself still
 * answers without one. Files holding tokens go into a folder of the instance.
 */
#include "data_cards/browser_servers.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "app/bridges/bridge_handover.hpp"
#include "app/bridges/browser_bridge.hpp"
#include "app/bridges/consult_bindings.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "app/scripts_dir.hpp"
#include "base/unicode_trim.hpp"
#include "data_cards/browser_program.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"
#include "platform/process.hpp"

namespace kestrova::data_cards {

namespace {

using nlohmann::json;

std::string forward_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Only the ASCII letters, digits and '-' of the instance id name its folder.
std::filesystem::path instance_mcp_dir(const std::string& instance) {
    // Dropping every other character, dots and separators included, keeps the result a single
    // folder name: "a/../b" becomes "ab" and cannot climb out of the mcp folder.
    std::string folder;
    for (char c : instance)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') folder += c;
    return platform::local_data_dir() / "browser" / "mcp" / folder;
}

// Replaces the file with `text`, readable by the user only; false when it cannot.
bool private_file_written(const std::filesystem::path& path, const std::string& text) {
    // A failed write becomes a return value, so one caller can skip a single server and another
    // can give back nothing.
    try {
        platform::private_file_write(path, text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The parentheses matter: they convert the vector into a flat array of strings, where braces could
// wrap it in a second array.
json args_json(const std::vector<std::string>& args) { return json(args); }

}  // namespace

std::vector<BrowserServer> browser_card_server_names(const std::vector<records::BrowserLink>& cards) {
    std::vector<BrowserServer> servers;
    for (const auto& card : cards) {
        if (!browser_card_id_valid(card.id)) continue;
        // Counts the servers kept so far, not the card's position, so a skipped card leaves no
        // gap: valid, invalid, valid gives kestrova-browser and kestrova-browser-2. Names
        // therefore depend on the list and its order; callers that must agree on them need to pass
        // the same cards.
        const std::size_t n = servers.size() + 1;
        servers.push_back({n == 1 ? "kestrova-browser" : "kestrova-browser-" + std::to_string(n), card});
    }
    return servers;
}

BrowserServerLaunch browser_mcp_server_entry(const std::string& instance, const records::BrowserLink& card) {
    const app::BridgeEndpoint* bridge = app::loopback_bridge_browser();
    BrowserServerLaunch launch;
    // The order is relied on: pty_browser_codex_config inserts at index 3, right after the script,
    // "--control" and the address.
    launch.args = {forward_slashes((app::scripts_dir() / "scripts" / "browser-mcp.mjs").string()),
                   "--control",
                   "127.0.0.1:" + std::to_string(bridge ? bridge->port : 0),
                   "--card",
                   card.id,
                   "--output-dir",
                   forward_slashes(browser_output_dir().string())};
    // A url of blanks only counts as none, and the script then gets no "--url" at all.
    const std::string url(unicode_trim(card.url));
    if (!url.empty()) launch.args.insert(launch.args.end(), {"--url", url});
    if (bridge) launch.token = app::consult_bindings().token_for({instance, app::kBrowserBindingKind, card.id});
    return launch;
}

std::vector<std::pair<json, json>> browser_adapter_servers(const std::string& instance,
                                                           const std::vector<records::BrowserLink>& cards) {
    std::vector<std::pair<json, json>> servers;
    // Without this check each definition would carry port 0 and an empty token.
    if (!app::loopback_bridge_browser()) return servers;
    for (const auto& [name, card] : browser_card_server_names(cards)) {
        auto launch = browser_mcp_server_entry(instance, card);
        // The first object starts the server; the second ties the card's id to that server's name.
        servers.emplace_back(json{{"args", args_json(launch.args)},
                                  {"command", "node"},
                                  {"env", {{app::kBridgeTokenVariable, launch.token}}},
                                  {"name", name}},
                             json{{"id", card.id}, {"servers", json::array({name})}});
    }
    return servers;
}

std::vector<std::string> pty_browser_servers(const std::vector<records::BrowserLink>& cards) {
    std::vector<std::string> names;
    if (!app::loopback_bridge_browser()) return names;
    for (const auto& server : browser_card_server_names(cards)) names.push_back(server.name);
    return names;
}

std::vector<std::string> pty_browser_codex_config(const std::string& instance,
                                                  const std::vector<records::BrowserLink>& cards) {
    std::vector<std::string> texts;
    if (!app::loopback_bridge_browser()) return texts;
    for (const auto& [name, card] : browser_card_server_names(cards)) {
        auto launch = browser_mcp_server_entry(instance, card);
        // Codex takes these as command-line values: the token goes to a file.
        const auto token_file = instance_mcp_dir(instance) / (name + ".token");
        // A server whose token cannot be stored is left out whole. The others keep their names,
        // which were given before this loop.
        if (!private_file_written(token_file, launch.token)) continue;
        // Index 3 puts the pair after the control address and before "--card", so it is an
        // argument of the script and not of node.
        launch.args.insert(launch.args.begin() + 3, {"--token-file", forward_slashes(token_file.string())});
        texts.push_back("mcp_servers." + name + ".command=\"node\"");
        // A JSON array of strings also reads as a TOML array, and the name's letters, digits and
        // hyphens form a valid bare TOML key.
        texts.push_back("mcp_servers." + name + ".args=" + args_json(launch.args).dump());
        texts.push_back("mcp_servers." + name + ".disabled_tools=" + json(kBrowserDeniedTools).dump());
    }
    return texts;
}

std::optional<std::string> pty_browser_mcp_config_write(const std::string& instance,
                                                        const std::vector<records::BrowserLink>& cards) {
    if (!app::loopback_bridge_browser()) return std::nullopt;
    json servers = json::object();
    for (const auto& [name, card] : browser_card_server_names(cards)) {
        auto launch = browser_mcp_server_entry(instance, card);
        servers[name] = {{"args", args_json(launch.args)},
                         {"command", "node"},
                         {"env", {{app::kBridgeTokenVariable, launch.token}}},
                         {"type", "stdio"}};
    }
    // Reached with no servers when no card has a valid id; no file is written then.
    if (servers.empty()) return std::nullopt;
    const auto path = instance_mcp_dir(instance) / "mcp.json";
    if (!private_file_written(path, json{{"mcpServers", servers}}.dump())) return std::nullopt;
    return path.string();
}

}  // namespace kestrova::data_cards
