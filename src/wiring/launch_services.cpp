/*
 * Gives the launch code one object through which it reaches accounts, project cards, data cards,
 * memory, boards and logs. Many methods pass their arguments straight on; others convert a result
 * into the port's types, choose between overloads, or assemble tool servers together with the
 * prompt text about them. The card tool servers carry a kind, such as "api" or "log", which
 * app_setup registers on the consult bridge under the same word. The class has no fields, so one
 * const instance can serve both the coordinator and the terminal commands, with the state kept in
 * the subsystems.
 */
#include "wiring/launch_services.hpp"

#include <nlohmann/json.hpp>

#include "accounts/account_carry.hpp"
#include "accounts/account_env.hpp"
#include "accounts/account_pool.hpp"
#include "accounts/account_registry.hpp"
#include "accounts/account_signals.hpp"
#include "accounts/account_state.hpp"
#include "accounts/claude_sessions.hpp"
#include "accounts/cursor_cli.hpp"
#include "accounts/cursor_folders.hpp"
#include "accounts/cursor_terminal.hpp"
#include "accounts/opencode_keys.hpp"
#include "accounts/terminal_conversations.hpp"
#include "assistant/memory_server.hpp"
#include "assistant/memory_wiring.hpp"
#include "base/unicode_trim.hpp"
#include "data_cards/api_servers.hpp"
#include "data_cards/browser_prompt.hpp"
#include "data_cards/browser_servers.hpp"
#include "data_cards/card_servers.hpp"
#include "data_cards/consult_servers.hpp"
#include "data_cards/database_card_entries.hpp"
#include "data_cards/database_client_files.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/databases_prompt.hpp"
#include "project_cards/attachment_store.hpp"
#include "project_cards/code_prompt.hpp"
#include "project_cards/docker_project.hpp"
#include "project_cards/docker_prompt.hpp"
#include "project_cards/log_cards.hpp"
#include "project_cards/log_prompt.hpp"
#include "project_cards/pdf_text_cache.hpp"
#include "project_cards/reference_folders.hpp"
#include "storage/board_store.hpp"
#include "storage/board_tools.hpp"
#include "wiring/program_registries.hpp"

namespace kestrova::wiring {

namespace {

namespace t = terminals;

// The launch port served by the program's own subsystems.
class ProgramLaunchServices final : public t::LaunchServices {
public:
    std::optional<t::AccountEnv> account_env_apply(const std::string& tool, const std::string& dir) const override {
        return accounts::account_env_apply(tool, dir);
    }
    std::optional<records::PoolAccount> pool_account_pick(
        const std::vector<records::PoolAccount>& pool) const override {
        // Picks with no account to start from; pool_account_pick_next calls the same function with
        // the current account as well.
        return accounts::pool_account_pick(pool);
    }
    std::string pool_account_label(const records::PoolAccount& account) const override {
        return accounts::pool_account_label(account);
    }
    void account_pool_register(const std::vector<std::pair<std::string, std::string>>& pairs) const override {
        accounts::account_pool_register(pairs);
    }
    std::vector<std::string> cursor_terminal_args(const std::string& plugin_dir, bool bypass_permissions,
                                                  const std::optional<std::string>& resume,
                                                  const std::string& model) const override {
        return accounts::cursor_terminal_args(plugin_dir, bypass_permissions, resume, model);
    }
    t::CursorDirs cursor_instance_prepare(const std::string& id, const nlohmann::json& init) const override {
        auto folders = accounts::cursor_instance_prepare(id, init);
        // Filled by position: the plugin folder comes first and the config folder second. Both are
        // turned from paths into plain strings for the port.
        return {folders.plugin_dir.string(), folders.config_dir.string()};
    }
    nlohmann::json opencode_keys() const override {
        try {
            // The store is opened and read on each call, so nothing is cached here between
            // launches.
            return accounts::opencode_keys_env(accounts::default_opencode_key_store());
        } catch (const std::exception&) {
            // Whatever standard exception the store raises ends here, so a launch goes on with an
            // empty object instead of failing.
            return nlohmann::json::object();  // no data folder: no saved keys
        }
    }
    void cursor_folders_prune(const std::vector<std::string>& ids) const override {
        accounts::cursor_folders_prune(ids);
    }
    void claude_sessions_gather(const std::string& tool, const std::string& cwd,
                                const std::vector<std::string>& folders, const std::string& current) const override {
        accounts::claude_sessions_gather(tool, cwd, folders, current);
    }

    std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& cards) const override {
        return project_cards::linked_folders_resolve(cards);
    }
    std::optional<std::string> folder_pdf_text_dir(const records::FolderLink& card) const override {
        return project_cards::folder_pdf_text_dir(card);
    }
    void folder_pdf_index(const std::string& path) const override { project_cards::folder_index_run(path); }
    std::string reference_files_prompt(const std::vector<records::FolderLink>& cards) const override {
        return project_cards::reference_files_prompt(cards);
    }
    std::optional<std::filesystem::path> attachment_session_dir(const std::string& id) const override {
        return project_cards::attachment_session_dir(id);
    }

    std::filesystem::path database_card_dir(const std::string& id) const override {
        return data_cards::database_card_dir(id);
    }
    void database_client_files_write(const std::filesystem::path& dir,
                                     const std::vector<records::DatabaseLink>& cards) const override {
        // No use is named, so the writer's default applies. The prompt that goes with these files
        // is databases_prompt, which leaves the use at its default too.
        data_cards::database_client_files_write(dir, cards);
    }
    void consultant_client_files_write(const std::filesystem::path& dir,
                                       const std::vector<records::DatabaseLink>& cards) const override {
        // The same writer as for the agent's own files, told that they are for a consultant.
        // consultant_databases_prompt passes the same use, so that the text matches the files in
        // the folder; change the two together.
        data_cards::database_client_files_write(dir, cards, data_cards::ClientFilesUse::consultant());
    }
    std::string databases_prompt(const std::vector<records::DatabaseLink>& cards,
                                 const std::filesystem::path& dir) const override {
        return data_cards::databases_prompt(cards, dir);
    }
    std::string consultant_databases_prompt(const std::vector<records::DatabaseLink>& cards,
                                            const std::filesystem::path& dir) const override {
        return data_cards::databases_prompt(cards, dir, data_cards::ClientFilesUse::consultant());
    }
    nlohmann::json database_card_entries(const std::vector<records::DatabaseLink>& cards,
                                         const std::filesystem::path& dir) const override {
        return data_cards::database_card_entries(cards, dir);
    }
    void database_dirs_prune(const std::vector<std::string>& kept) const override {
        data_cards::database_dirs_prune(kept);
    }
    std::string browser_prompt(const std::vector<records::BrowserLink>& browsers) const override {
        return data_cards::browser_prompt(browsers);
    }
    std::vector<std::string> pty_browser_servers(const std::vector<records::BrowserLink>& browsers) const override {
        return data_cards::pty_browser_servers(browsers);
    }
    std::vector<std::string> pty_browser_server_names(
        const std::string& id, const std::vector<records::BrowserLink>& browsers) const override {
        // The answer comes from the Codex config helper, which needs the terminal's id as well as
        // its browsers, unlike pty_browser_servers above.
        return data_cards::pty_browser_codex_config(id, browsers);
    }
    std::optional<std::string> pty_browser_mcp_config_write(
        const std::string& id, const std::vector<records::BrowserLink>& browsers) const override {
        return data_cards::pty_browser_mcp_config_write(id, browsers);
    }

    t::MemoryAccess memory_access(const records::MemoryLink& card) const override {
        // Filled by position: address, token, allowed tools, denied tools, prompt text. The two
        // tool lists stand side by side, so swapping them would turn the card's permissions
        // around. The address and the token are the server's and do not depend on the card; the
        // last three do.
        return {assistant::memory_server_url(), assistant::memory_auth_token(), assistant::memory_allowed_tools(card),
                assistant::memory_denied_tools(card), assistant::memory_prompt_block(card)};
    }

    // Builds one server for each named API card and a single prompt block for the whole list. The
    // log, Docker and code versions below follow the same path with their own names, descriptions
    // and prompts.
    t::CardServerGroup api_tool_servers(const records::AgentConfig& agent) const override {
        t::CardServerGroup group;
        const auto names = data_cards::api_card_server_names(agent.apis);
        // With no names the group goes back untouched, so an agent without API cards gets neither
        // servers nor a prompt block.
        if (names.empty()) return group;
        for (const auto& [name, card] : names) {
            // Blanks around the name and the base address are trimmed first: a card named "
            // Pedidos " is described as API "Pedidos" em, followed by its address. The text is in
            // Portuguese, like the other descriptions here.
            const std::string about =
                "API \"" + std::string(unicode_trim(card.name)) + "\" em " + std::string(unicode_trim(card.base_url));
            // A card that gets no entry is left out and the loop goes on. With two cards of which
            // only the second gets one, the group ends with one server.
            if (auto entry = data_cards::card_mcp_server_entry(agent.id, "api", card.id, name, about))
                group.servers.push_back(std::move(*entry));
        }
        // Written from the agent's full card list, not from the servers gathered above.
        group.block = data_cards::apis_prompt(agent.apis);
        return group;
    }

    std::vector<t::CardServer> browser_tool_servers(const records::AgentConfig& agent) const override {
        std::vector<t::CardServer> servers;
        // The pairs are taken by reference so that both halves can be moved out of them. The third
        // field stays empty here, while board_tool_server puts its prompt section there.
        for (auto& [definition, card] : data_cards::browser_adapter_servers(agent.id, agent.browsers))
            servers.push_back({std::move(definition), std::move(card), {}});
        return servers;
    }
    std::optional<t::CardServer> board_tool_server(const records::AgentConfig& agent) const override {
        // A workspace has one board server, so the workspace's id stands where the other kinds
        // pass a card's id, and the server's name is fixed instead of being derived from a card.
        auto entry = data_cards::card_mcp_server_entry(agent.id, "board", agent.workspace_id, "kestrova-quadro",
                                                       "quadro de tarefas do workspace");
        // Checked before the board store is asked, so without a server no columns are read and no
        // prompt section is written.
        if (!entry) return std::nullopt;
        const records::Board board = storage::board_columns_for_prompt(storage::board_store_slot(), agent.workspace_id);
        // The section is written from the columns just read and from the agent's board_record, so
        // it shows the board as it was when the launch asked for it.
        return t::CardServer{std::move(entry->first), std::move(entry->second),
                             storage::board_prompt_section(board, agent.board_record)};
    }

    t::AccountSignal terminal_text_account_signal(std::string_view text) const override {
        // Translates the accounts' enum into the port's, so that the terminals need not know the
        // accounts' type. There is no default case: a compiler can warn about a new signal that
        // has no case, and until it gets one it comes out as none.
        switch (accounts::terminal_text_account_signal(text)) {
            case accounts::TerminalSignal::usage_limit:
                return t::AccountSignal::usage_limit;
            case accounts::TerminalSignal::login_failure:
                return t::AccountSignal::login_failure;
            case accounts::TerminalSignal::none:
                break;
        }
        return t::AccountSignal::none;
    }
    bool account_check(t::AccountSignal signal, const std::string& tool, const std::string& dir) const override {
        // The check takes a yes or no instead of the signal: login_failure becomes true, while
        // usage_limit and none both become false. A caller that must tell those two apart has to
        // do so before calling.
        return accounts::account_check(signal == t::AccountSignal::login_failure, tool, dir);
    }
    void account_mark_no_login(const std::string& dir) const override { accounts::account_mark_no_login(dir); }
    void account_mark_limited(const std::string& dir) const override { accounts::account_mark_limited(dir); }
    std::optional<records::PoolAccount> pool_account_pick_next(const std::vector<records::PoolAccount>& pool,
                                                               const std::string& current) const override {
        // Passing the current account selects the overload for moving on from it, where
        // pool_account_pick makes a first choice.
        return accounts::pool_account_pick(pool, current);
    }
    bool account_carry_session(const std::string& tool, const std::string& id, const std::string& from,
                               const std::string& to) const override {
        return accounts::account_carry_session(tool, id, from, to);
    }
    std::optional<std::string> claude_session_id_for_pid(const std::string& dir, std::uint32_t pid) const override {
        return accounts::claude_session_id_for_pid(dir, pid);
    }
    std::set<std::string> codex_session_files_snapshot(const std::string& dir) const override {
        // The returned set has the type that codex_session_id_find takes as at_start, so a caller
        // can keep it from the start of a session and hand it back later.
        return accounts::codex_session_files_snapshot(dir);
    }
    std::optional<std::string> codex_session_id_find(const std::string& dir, const std::string& cwd,
                                                     const std::set<std::string>& at_start,
                                                     const std::optional<std::string>& known) const override {
        // The order differs from the port's: the snapshot goes before the working folder. Their
        // types differ, so a mix-up of these two would not compile.
        return accounts::codex_session_id_find(dir, at_start, cwd, known);
    }
    t::CardServerGroup subagent_tool_servers(const std::string& instance_id,
                                             const std::vector<records::SubAgentCard>& cards) const override {
        // The servers come from one call over all the cards, not from a loop, and there is no
        // early return: with an empty list both helpers still run and decide what to answer.
        return {data_cards::consult_mcp_server_entry(instance_id, cards), data_cards::subagent_cards_prompt(cards)};
    }
    t::CardServerGroup log_tool_servers(const records::AgentConfig& agent) const override {
        t::CardServerGroup group;
        const auto names = project_cards::log_card_server_names(agent.logs);
        // As with the APIs, no named log cards means no servers and no prompt text.
        if (names.empty()) return group;
        for (const auto& [name, card] : names)
            if (auto entry = data_cards::card_mcp_server_entry(agent.id, "log", card.id, name,
                                                               "log \"" + project_cards::log_link_name(card) + "\""))
                group.servers.push_back(std::move(*entry));
        // Outside the loop, so the prompt is written once however many log servers were added.
        group.block = project_cards::logs_prompt(agent.logs);
        return group;
    }
    t::CardServerGroup docker_tool_servers(const records::AgentConfig& agent) const override {
        t::CardServerGroup group;
        const auto names = project_cards::docker_card_server_names(agent.dockers);
        // Leaves before the prompt is built, so an agent without Docker cards is told nothing
        // about Docker.
        if (names.empty()) return group;
        for (const auto& [name, card] : names)
            if (auto entry = data_cards::card_mcp_server_entry(
                    agent.id, "docker", card.id, name, "Docker \"" + project_cards::docker_card_label(card) + "\""))
                group.servers.push_back(std::move(*entry));
        // Takes the whole list, including a card that got no server entry above.
        group.block = project_cards::docker_prompt(agent.dockers);
        return group;
    }
    t::CardServerGroup code_tool_servers(const records::AgentConfig& agent) const override {
        t::CardServerGroup group;
        const auto names = project_cards::code_card_server_names(agent.codes);
        // The same early end for code cards; past this point the block is written even if no card
        // got an entry.
        if (names.empty()) return group;
        for (const auto& [name, card] : names)
            if (auto entry =
                    data_cards::card_mcp_server_entry(agent.id, "code", card.id, name,
                                                      "card de Código \"" + std::string(unicode_trim(card.name)) +
                                                          "\" em " + std::string(unicode_trim(card.path))))
                group.servers.push_back(std::move(*entry));
        // The block is set last and does not depend on how many servers the loop added.
        group.block = project_cards::code_prompt(agent.codes);
        return group;
    }
    std::optional<std::string> log_new_errors_notice(const std::string& instance,
                                                     const std::vector<records::LogLink>& cards) const override {
        // Asks the same registry that the setup gives to the log pump and that the exit stops, so
        // the notice rests on the live log cards and not on a copy.
        return project_cards::log_new_errors_notice(*program_log_cards(), instance, cards);
    }
};

}  // namespace

std::shared_ptr<const t::LaunchServices> launch_services() {
    // Made on the first call and shared from then on; the language makes this first creation
    // thread-safe. Callers hold a shared_ptr to a const object, so a field added to the class
    // would be shared by all of them and would need its own locking if it changed.
    static const auto services = std::make_shared<const ProgramLaunchServices>();
    return services;
}

}  // namespace kestrova::wiring
