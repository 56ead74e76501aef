#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/accounts.hpp"
#include "records/card_links.hpp"
#include "records/log_database_links.hpp"

// What a terminal launch needs of the account, folder-card and data-card
// subsystems. Those live below this one, so the application hands their
// implementations in.
namespace kestrova::terminals {

using records::AccountEnv;

class AccountServices {
public:
    virtual ~AccountServices() = default;
    // Creates the folder. Nothing for an empty folder or a tool without
    // account folders. Throws TerminalFailure with the user's message.
    virtual std::optional<AccountEnv> account_env_apply(const std::string& tool, const std::string& dir) const = 0;
    // The pool entry to start on (no current account, not rotating).
    virtual std::optional<records::PoolAccount> pool_account_pick(
        const std::vector<records::PoolAccount>& pool) const = 0;
    virtual std::string cursor_agent_program() const = 0;
    virtual std::vector<std::string> cursor_terminal_args(const std::string& plugin_dir, bool bypass_permissions,
                                                          const std::optional<std::string>& resume,
                                                          const std::string& model) const = 0;
};

class ReferenceFolders {
public:
    virtual ~ReferenceFolders() = default;
    virtual std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& folders) const = 0;
    virtual std::string reference_files_prompt(const std::vector<records::FolderLink>& folders) const = 0;
};

class DataCards {
public:
    virtual ~DataCards() = default;
    virtual void pty_database_files_write(const std::string& id,
                                          const std::vector<records::DatabaseLink>& databases) const = 0;
    virtual std::string pty_pg_service_path(const std::string& id) const = 0;
    virtual std::string pty_database_dir(const std::string& id) const = 0;
    virtual std::string databases_prompt(const std::vector<records::DatabaseLink>& databases,
                                         const std::string& dir) const = 0;
    virtual std::string browser_prompt(const std::vector<records::BrowserLink>& browsers) const = 0;
    // Server names, for Claude Code's allowed and denied tools.
    virtual std::vector<std::string> pty_browser_servers(const std::vector<records::BrowserLink>& browsers) const = 0;
    // Codex-style configuration texts, three per server.
    virtual std::vector<std::string> pty_browser_server_names(
        const std::vector<records::BrowserLink>& browsers) const = 0;
    // The tool-server file of the servers; nothing when there is none.
    virtual std::optional<std::string> pty_browser_mcp_config_write(
        const std::string& id, const std::vector<records::BrowserLink>& browsers) const = 0;
};

struct TerminalServices {
    const AccountServices& accounts;
    const ReferenceFolders& folders;
    const DataCards& data_cards;
};

}  // namespace kestrova::terminals
