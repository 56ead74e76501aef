/*
 * Translates the init message into the server table and the allow and deny rules of the Cursor
 * plug-in, and merges such rules into a CLI configuration. cursor_plugin_setup takes the
 * "browsers" entries first, then the memory server, and ends with a fixed deny. Servers are keyed
 * by their plain names, while their rules use the prefixed name from plugin_server. Wrongly typed
 * names and lists are passed over without an error.
 */
#include "accounts/cursor_plugin_setup.hpp"

#include <algorithm>
#include <string_view>

namespace kestrova::accounts {

namespace {

using nlohmann::json;

constexpr std::string_view kPlugin = "kestrova";
constexpr std::string_view kMemoryServer = "kestrova-memory";
constexpr std::string_view kBrowserPrefix = "kestrova-browser";

// A server this plug-in provides, as the CLI names it.
std::string plugin_server(std::string_view name) { return "plugin-" + std::string(kPlugin) + "-" + std::string(name); }

// For server plugin-kestrova-kestrova-memory and tool x this gives
// Mcp(plugin-kestrova-kestrova-memory:x).
std::string permission(std::string_view server, std::string_view tool) {
    return "Mcp(" + std::string(server) + ":" + std::string(tool) + ")";
}

// Null for a missing key or another type, and also when the value searched is no object, as find
// then returns end; so init needs no check first.
const json* typed_member(const json& object, const char* key, json::value_t type) {
    const auto it = object.find(key);
    return it != object.end() && it->type() == type ? &*it : nullptr;
}

std::vector<std::string> string_items(const json& object, const char* key) {
    std::vector<std::string> items;
    if (const json* array = typed_member(object, key, json::value_t::array))
        for (const auto& item : *array)
            if (item.is_string()) items.push_back(item.get<std::string>());
    return items;
}

json member_or_null(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? json() : *it;
}

void add_memory(CursorPluginSetup& setup, const json& memory) {
    const json* url = typed_member(memory, "url", json::value_t::string);
    // Without a text "url" there is no server to enter, so no rules are written for it either.
    if (!url) return;
    json entry = {{"url", *url}};
    if (const json* token = typed_member(memory, "token", json::value_t::string);
        token && !token->get_ref<const std::string&>().empty())
        entry["headers"] = {{"Authorization", "Bearer " + token->get<std::string>()}};
    setup.servers[std::string(kMemoryServer)] = std::move(entry);
    const std::string server = plugin_server(kMemoryServer);
    for (const auto& tool : string_items(memory, "tools")) setup.allow.push_back(permission(server, tool));
    for (const auto& tool : string_items(memory, "denied")) setup.deny.push_back(permission(server, tool));
}

void extend(json& permissions, const char* key, const std::vector<std::string>& entries) {
    json list = permissions.contains(key) && permissions[key].is_array() ? permissions[key] : json::array();
    // Existing entries keep their place and a rule already listed is not repeated: [A] extended by
    // A and B becomes [A, B]. A value that is no array was replaced by an empty list above.
    for (const auto& entry : entries)
        if (std::ranges::find(list, json(entry)) == list.end()) list.push_back(entry);
    permissions[key] = std::move(list);
}

}  // namespace

CursorPluginSetup cursor_plugin_setup(const json& init) {
    CursorPluginSetup setup;
    const std::vector<std::string> denied = string_items(init, "browserDenied");
    if (const json* browsers = typed_member(init, "browsers", json::value_t::array)) {
        for (const auto& item : *browsers) {
            if (!item.is_object()) continue;
            const json* name = typed_member(item, "name", json::value_t::string);
            // json::empty() is false for every text: the text itself is asked.
            if (!name || name->get_ref<const std::string&>().empty()) continue;
            const std::string server_name = name->get<std::string>();
            // The card tool servers take their bridge token from "env", never from the command line.
            json entry = {{"command", member_or_null(item, "command")}, {"args", member_or_null(item, "args")}};
            if (const json* env = typed_member(item, "env", json::value_t::object)) entry["env"] = *env;
            setup.servers[server_name] = std::move(entry);
            const std::string server = plugin_server(server_name);
            // Each server gets an allow rule for "*"; the denied list then applies just to servers
            // whose name starts with the browser prefix.
            setup.allow.push_back(permission(server, "*"));
            if (server_name.starts_with(kBrowserPrefix))
                for (const auto& tool : denied) setup.deny.push_back(permission(server, tool));
        }
    }
    if (const json* memory = typed_member(init, "memory", json::value_t::object)) add_memory(setup, *memory);
    // Uses the plain server name, without the plug-in prefix, and is added even when init holds
    // nothing.
    setup.deny.push_back(permission("ai-memory", "*"));
    return setup;
}

json cursor_cli_config_merge(json config, const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
    // Null, as cursor_user_cli_config gives for a missing or unreadable file, becomes a minimal
    // object; in a real configuration the settings outside "permissions" pass through unchanged.
    if (!config.is_object()) config = {{"version", 1}};
    if (!config.contains("permissions") || !config["permissions"].is_object()) config["permissions"] = json::object();
    extend(config["permissions"], "allow", allow);
    extend(config["permissions"], "deny", deny);
    return config;
}

}  // namespace kestrova::accounts
