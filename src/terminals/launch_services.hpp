#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/accounts.hpp"
#include "records/card_links.hpp"
#include "records/graph.hpp"
#include "records/log_database_links.hpp"
#include "records/subagent_card.hpp"
#include "terminals/account_signal.hpp"

// What launching an instance (an interactive terminal or a coordinated
// session) needs of the account, card and memory subsystems. Terminals and
// coordinated sessions share this one port; the application implements it
// once over those subsystems, tests hand in fakes.
namespace kestrova::terminals {

using records::AccountEnv;

// The Cursor folders of an instance.
struct CursorDirs {
    std::string plugin_dir;
    std::string config_dir;
};

// How an agent reaches the memory server for one memory card.
struct MemoryAccess {
    std::string url;  // the server's base address, without "/mcp"
    std::optional<std::string> token;
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
    std::string prompt_block;
};

// A card tool server of an agent: its definition, its card entry and the
// prompt block that explains its tools.
struct CardServer {
    nlohmann::json definition;
    nlohmann::json card;
    std::string block;
};

// The tool servers of one card kind, (definition, card entry) each, and the
// kind's prompt block; the block may come without servers when the consult
// bridge cannot run, and is empty when no card of the kind is usable.
struct CardServerGroup {
    std::vector<std::pair<nlohmann::json, nlohmann::json>> servers;
    std::string block;
};

class LaunchServices {
public:
    virtual ~LaunchServices() = default;

    // Accounts. Nothing for an empty folder or a tool without account folders;
    // creates the folder otherwise. Throws UserError.
    virtual std::optional<AccountEnv> account_env_apply(const std::string& tool, const std::string& dir) const = 0;
    // The pool account to start on when none runs yet (not rotating).
    virtual std::optional<records::PoolAccount> pool_account_pick(
        const std::vector<records::PoolAccount>& pool) const = 0;
    virtual std::string pool_account_label(const records::PoolAccount& account) const = 0;
    // Replaces the account folders in use, (tool, folder) pairs sorted and
    // without repeats; their usage is read now and then. Returns at once.
    virtual void account_pool_register(const std::vector<std::pair<std::string, std::string>>& pairs) const = 0;
    virtual std::vector<std::string> cursor_terminal_args(const std::string& plugin_dir, bool bypass_permissions,
                                                          const std::optional<std::string>& resume,
                                                          const std::string& model) const = 0;
    // Prepares the Cursor folders named by the id (an instance's, or its
    // "<id>-isolada" variant) from the init message built so far, whose tool
    // servers it hands to the CLI. Throws UserError.
    virtual CursorDirs cursor_instance_prepare(const std::string& id, const nlohmann::json& init) const = 0;
    // The saved OpenCode provider keys, provider id -> key; {} when none.
    virtual nlohmann::json opencode_keys() const = 0;
    // Removes the Cursor folders of these instances and of their background workers.
    virtual void cursor_folders_prune(const std::vector<std::string>& instance_ids) const = 0;
    // Before a Claude Code instance's earlier conversations are listed: copies
    // the conversations of its folder held under the other account folders
    // ("" is the tool's default one) into the session's account folder.
    // Blocking; does nothing for other tools; failures are not reported.
    virtual void claude_sessions_gather(const std::string& tool, const std::string& cwd,
                                        const std::vector<std::string>& folders, const std::string& current) const = 0;

    // Folder cards and attachments. The folders an agent may read, in card order.
    virtual std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& cards) const = 0;
    // The card's extracted-PDF-text folder, when it exists.
    virtual std::optional<std::string> folder_pdf_text_dir(const records::FolderLink& card) const = 0;
    // Brings the extracted text of the PDFs at the path up to date. Blocking;
    // what it finds is not reported.
    virtual void folder_pdf_index(const std::string& /*path*/) const {}
    virtual std::string reference_files_prompt(const std::vector<records::FolderLink>& cards) const = 0;
    // The folder of the instance's attachments; nothing for an id that cannot
    // name a folder.
    virtual std::optional<std::filesystem::path> attachment_session_dir(const std::string& instance_id) const = 0;

    // Database and browser cards. The folder of the instance's generated
    // database client files (its terminal's are in "pty" inside it); throws
    // UserError without a data folder.
    virtual std::filesystem::path database_card_dir(const std::string& instance_id) const = 0;
    // Writes the client files of the cards into the folder; failures are not reported.
    virtual void database_client_files_write(const std::filesystem::path& dir,
                                             const std::vector<records::DatabaseLink>& cards) const = 0;
    // The same for a consulting sub-agent, whose statements and commands also
    // have a time limit.
    virtual void consultant_client_files_write(const std::filesystem::path& dir,
                                               const std::vector<records::DatabaseLink>& cards) const {
        database_client_files_write(dir, cards);
    }
    virtual std::string databases_prompt(const std::vector<records::DatabaseLink>& cards,
                                         const std::filesystem::path& dir) const = 0;
    // The same for a consulting sub-agent: the clients as its policy lets
    // them run, and its statements' time limit.
    virtual std::string consultant_databases_prompt(const std::vector<records::DatabaseLink>& cards,
                                                    const std::filesystem::path& dir) const {
        return databases_prompt(cards, dir);
    }
    // The launch's card entries of the usable cards, naming the files in `dir`.
    virtual nlohmann::json database_card_entries(const std::vector<records::DatabaseLink>&,
                                                 const std::filesystem::path&) const {
        return nlohmann::json::array();
    }
    // Removes the database folders of every instance not listed.
    virtual void database_dirs_prune(const std::vector<std::string>& /*kept*/) const {}
    virtual std::string browser_prompt(const std::vector<records::BrowserLink>& browsers) const = 0;
    // Server names, for Claude Code's allowed and denied tools.
    virtual std::vector<std::string> pty_browser_servers(const std::vector<records::BrowserLink>& browsers) const = 0;
    // Codex-style configuration texts, three per server.
    virtual std::vector<std::string> pty_browser_server_names(
        const std::string& instance_id, const std::vector<records::BrowserLink>& browsers) const = 0;
    // The tool-server file of the servers; nothing when there is none.
    virtual std::optional<std::string> pty_browser_mcp_config_write(
        const std::string& instance_id, const std::vector<records::BrowserLink>& browsers) const = 0;

    // The memory server, for one memory card.
    virtual MemoryAccess memory_access(const records::MemoryLink& card) const = 0;

    // The agent's "kestrova-api-<name>" servers and the APIs block.
    virtual CardServerGroup api_tool_servers(const records::AgentConfig&) const { return {}; }
    // The agent's "kestrova-quadro" server and the board's prompt block;
    // nothing when the consult bridge cannot run.
    virtual std::optional<CardServer> board_tool_server(const records::AgentConfig&) const { return std::nullopt; }
    // One "kestrova-browser" server per browser card with a valid id (no
    // block: the browser block covers them all); none without the browser bridge.
    virtual std::vector<CardServer> browser_tool_servers(const records::AgentConfig&) const { return {}; }

    // Moving to another pool account when the tool shows a usage limit or a
    // lost login. By default nothing is recognised, confirmed, found or carried.
    // What the output shows; a lost login wins over a usage limit.
    virtual AccountSignal terminal_text_account_signal(std::string_view) const { return AccountSignal::none; }
    // Whether the tool itself confirms the signal: a status reading that says
    // "not logged in", or a fresh usage reading that leaves the account exhausted.
    virtual bool account_check(AccountSignal, const std::string& /*tool*/, const std::string& /*dir*/) const {
        return false;
    }
    virtual void account_mark_no_login(const std::string& /*dir*/) const {}
    virtual void account_mark_limited(const std::string& /*dir*/) const {}
    // The best usable account of the pool other than `current`, or nothing.
    virtual std::optional<records::PoolAccount> pool_account_pick_next(const std::vector<records::PoolAccount>&,
                                                                       const std::string& /*current*/) const {
        return std::nullopt;
    }
    // Copies the conversation into the other account folder; whether the tool
    // can resume it there.
    virtual bool account_carry_session(const std::string& /*tool*/, const std::string& /*id*/,
                                       const std::string& /*from*/, const std::string& /*to*/) const {
        return false;
    }
    // The conversation of a running Claude Code process, from its process file.
    virtual std::optional<std::string> claude_session_id_for_pid(const std::string& /*dir*/, std::uint32_t) const {
        return std::nullopt;
    }
    // The Codex conversations in the account folder now.
    virtual std::set<std::string> codex_session_files_snapshot(const std::string& /*dir*/) const { return {}; }
    // The one Codex conversation of the working folder that is not in
    // `at_start`; `known` when there is none or more than one.
    virtual std::optional<std::string> codex_session_id_find(const std::string& /*dir*/, const std::string& /*cwd*/,
                                                             const std::set<std::string>& /*at_start*/,
                                                             const std::optional<std::string>& known) const {
        return known;
    }
    // One consultation server per card read through a sub-agent, and the block
    // that tells the agent how to ask; the block comes also without servers
    // when the consult bridge cannot run.
    virtual CardServerGroup subagent_tool_servers(const std::string& /*instance_id*/,
                                                  const std::vector<records::SubAgentCard>&) const {
        return {};
    }
    // The servers of the agent's followable log cards and of its usable Docker
    // and code cards, each kind with its prompt block, as for the APIs.
    virtual CardServerGroup log_tool_servers(const records::AgentConfig&) const { return {}; }
    virtual CardServerGroup docker_tool_servers(const records::AgentConfig&) const { return {}; }
    virtual CardServerGroup code_tool_servers(const records::AgentConfig&) const { return {}; }
    // Before each task: the error lines the instance's notifying log cards
    // received since its previous task.
    virtual std::optional<std::string> log_new_errors_notice(const std::string&,
                                                             const std::vector<records::LogLink>&) const {
        return std::nullopt;
    }
};

}  // namespace kestrova::terminals
