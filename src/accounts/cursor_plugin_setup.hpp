#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What a Cursor instance's plug-in brings to the CLI: the tool servers of its
// launch (card servers and the memory server) and the permissions for them.
namespace kestrova::accounts {

struct CursorPluginSetup {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    nlohmann::json servers = nlohmann::json::object();  // server name -> {command, args, env} or {url, headers}
};

// From the init message's "browsers", "browserDenied" and "memory"; members
// of another type count as absent, array items of another type are skipped.
// The deny list always ends with Mcp(ai-memory:*).
CursorPluginSetup cursor_plugin_setup(const nlohmann::json& init);

// The user's configuration with "permissions.allow" and ".deny" extended by
// the lists (the user's own entries first, nothing repeated); anything but an
// object starts from {"version": 1}.
nlohmann::json cursor_cli_config_merge(nlohmann::json config, const std::vector<std::string>& allow,
                                       const std::vector<std::string>& deny);

}  // namespace kestrova::accounts
