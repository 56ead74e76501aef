#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/card_links.hpp"

// The browser tool servers (scripts/browser-mcp.mjs) of an agent's browser
// cards: one per card with a valid id. Each server's bridge token is bound to
// the instance and its card; it travels in the server's environment, in a
// terminal's configuration file or in a token file, all readable by the user
// only, never on a command line.
namespace kestrova::data_cards {

struct BrowserServer {
    std::string name;  // kestrova-browser, kestrova-browser-2, ...
    records::BrowserLink card;
};

// The tools no agent may call: the user closes the browser, and nothing installs one.
inline constexpr const char* kBrowserDeniedTools[] = {"browser_close", "browser_install"};

std::vector<BrowserServer> browser_card_server_names(const std::vector<records::BrowserLink>& cards);

// The script and its arguments (the command is node), and the server's
// token; port 0 and no token when the browser bridge cannot run.
struct BrowserServerLaunch {
    std::vector<std::string> args;
    std::string token;
};
BrowserServerLaunch browser_mcp_server_entry(const std::string& instance, const records::BrowserLink& card);

// {args, command, env, name} per server, for a coordinated agent's adapter;
// with the card entries {id, servers}. Empty without the bridge.
std::vector<std::pair<nlohmann::json, nlohmann::json>> browser_adapter_servers(
    const std::string& instance, const std::vector<records::BrowserLink>& cards);

// An interactive terminal's servers: their names (Claude Code allows and
// denies tools by them), Codex's override texts (three per server; the token
// in a 0600 file the script is pointed at), and Claude Code's mcp.json
// (0600), whose path is given back. Empty or nothing without the bridge.
std::vector<std::string> pty_browser_servers(const std::vector<records::BrowserLink>& cards);
std::vector<std::string> pty_browser_codex_config(const std::string& instance,
                                                  const std::vector<records::BrowserLink>& cards);
std::optional<std::string> pty_browser_mcp_config_write(const std::string& instance,
                                                        const std::vector<records::BrowserLink>& cards);

}  // namespace kestrova::data_cards
