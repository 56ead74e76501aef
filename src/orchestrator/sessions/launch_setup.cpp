#include "orchestrator/sessions/launch_setup.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "app/tool_programs.hpp"
#include "base/record/codec.hpp"
#include "base/user_error.hpp"
#include "orchestrator/sessions/subagent_cards.hpp"
#include "platform/data_folders.hpp"
#include "terminals/launch_services.hpp"

namespace kestrova::orchestrator {

namespace {

// A reviewer's tools when it may not change anything.
const nlohmann::json kReadOnlyTools = {"Read", "Glob", "Grep"};
// What an isolated launch may spend at most.
constexpr double kIsolatedBudgetUsd = 0.5;

void append_block(nlohmann::json& init, const std::string& block) {
    init["instructions"] = init["instructions"].get<std::string>() + "\n\n" + block;
}

// The array under `key`, created empty when missing.
nlohmann::json& array_member(nlohmann::json& init, const char* key) {
    auto& member = init[key];
    if (!member.is_array()) member = nlohmann::json::array();
    return member;
}

void add_memory(nlohmann::json& init, const records::MemoryLink& card, const LaunchServices& services) {
    const terminals::MemoryAccess access = services.memory_access(card);
    init["memory"] = {{"url", access.url + "/mcp"},
                      {"token", access.token ? nlohmann::json(*access.token) : nlohmann::json()},
                      {"tools", access.allowed},
                      {"denied", access.denied}};
    append_block(init, access.prompt_block);
}

void add_folders(nlohmann::json& init, const std::vector<records::FolderLink>& folders,
                 const LaunchServices& services) {
    init["addDirs"] = services.linked_folders_resolve(folders);
    auto& cards = array_member(init, "cards");
    for (const auto& card : folders) {
        if (card.id.empty()) continue;
        nlohmann::json paths = {card.path};
        if (auto text_dir = services.folder_pdf_text_dir(card)) paths.push_back(*text_dir);
        cards.push_back({{"id", card.id}, {"path", paths}});
    }
    append_block(init, services.reference_files_prompt(folders));
}

void add_attachments(nlohmann::json& init, const std::string& instance_id, const LaunchServices& services) {
    auto dir = services.attachment_session_dir(instance_id);
    if (!dir) return;
    try {
        platform::create_private_dir(*dir);
    } catch (const std::system_error&) {
        return;
    } catch (const platform::DataFolderError&) {
        return;  // not the user's own: no agent is given it, and an upload there says why
    }
    array_member(init, "addDirs").push_back(dir->string());
}

// The database cards' entries name the client files of the instance's
// database folder, which the session start writes; without a data folder
// there are no such files to name.
void add_databases(nlohmann::json& init, const records::AgentConfig& config, const LaunchServices& services,
                   SetupFor setup_for) {
    std::filesystem::path dir;
    try {
        dir = services.database_card_dir(config.id);
    } catch (const UserError&) {
        return;
    }
    auto& cards = array_member(init, "cards");
    for (auto& entry : services.database_card_entries(config.databases, dir)) cards.push_back(std::move(entry));
    init["network"] = true;
    append_block(init, setup_for == SetupFor::consultant ? services.consultant_databases_prompt(config.databases, dir)
                                                         : services.databases_prompt(config.databases, dir));
}

// The browser cards' servers come first among the tool servers; the cards
// and the denied tools are set even when no server results.
void add_browsers(nlohmann::json& init, const records::AgentConfig& config, const LaunchServices& services) {
    auto& cards = array_member(init, "cards");
    auto& browsers = array_member(init, "browsers");
    for (auto& server : services.browser_tool_servers(config)) {
        cards.push_back(std::move(server.card));
        browsers.push_back(std::move(server.definition));
    }
    init["browserDenied"] = {"browser_close", "browser_install"};
    append_block(init, services.browser_prompt(config.browsers));
}

// The card tool servers in their slot order (APIs, logs, Docker, board,
// code), then their blocks in the same order. The APIs, logs, Docker and code
// blocks come also without servers; the board's only with its server.
void add_card_servers(nlohmann::json& init, const records::AgentConfig& config, const LaunchServices& services) {
    std::vector<std::pair<nlohmann::json, nlohmann::json>> servers;
    std::vector<std::string> blocks;
    const auto take = [&](terminals::CardServerGroup group) {
        for (auto& server : group.servers) servers.push_back(std::move(server));
        if (!group.block.empty()) blocks.push_back(std::move(group.block));
    };
    take(services.api_tool_servers(config));
    take(services.log_tool_servers(config));
    take(services.docker_tool_servers(config));
    if (config.board)
        if (auto board = services.board_tool_server(config)) {
            servers.emplace_back(std::move(board->definition), std::move(board->card));
            blocks.push_back(std::move(board->block));
        }
    take(services.code_tool_servers(config));
    if (!servers.empty()) {
        for (auto& [definition, card] : servers) {
            array_member(init, "browsers").push_back(std::move(definition));
            array_member(init, "cards").push_back(std::move(card));
        }
        init["network"] = true;
    }
    for (const auto& block : blocks) append_block(init, block);
}

// The consultation servers of the cards read through sub-agents, after every
// other tool server.
void add_subagent_servers(nlohmann::json& init, const std::string& instance_id,
                          const std::vector<records::SubAgentCard>& subagent_cards, const LaunchServices& services) {
    terminals::CardServerGroup group = services.subagent_tool_servers(instance_id, subagent_cards);
    auto& browsers = array_member(init, "browsers");
    auto& cards = array_member(init, "cards");
    for (auto& [definition, card] : group.servers) {
        browsers.push_back(std::move(definition));
        cards.push_back(std::move(card));
    }
    if (!group.block.empty()) append_block(init, group.block);
}

// The Cursor CLI reads the card servers from the plug-in folder prepared here;
// a failure goes to the adapter, which reports it.
void add_cursor_folders(nlohmann::json& init, const std::string& id, const LaunchServices& services) {
    try {
        const terminals::CursorDirs dirs = services.cursor_instance_prepare(id, init);
        init["pluginDir"] = dirs.plugin_dir;
        init["configDir"] = dirs.config_dir;
    } catch (const UserError& e) {
        init["prepareError"] = e.what();
    }
}

}  // namespace

nlohmann::json agent_launch_setup(const records::AgentConfig& original, bool isolated, const LaunchServices& services,
                                  SetupFor setup_for) {
    records::AgentConfig config = original;
    // Cards read through a sub-agent leave the agent's own lists: the agent
    // reaches them only through their consultation.
    const std::vector<records::SubAgentCard> subagent_cards =
        isolated ? std::vector<records::SubAgentCard>{} : subagent_cards_take(config);

    const bool read_only = config.role == records::Role::Revisor && !config.bypass_permissions;
    nlohmann::json init = nlohmann::json::object();
    init["type"] = "init";
    init["cwd"] = config.cwd;
    init["cli"] = app::find_tool_executable(config.tool);
    init["instructions"] = "Você é " + config.name + ". Papel: " + std::string(records::enum_text(config.role)) +
                           ".\n" + config.instructions;
    init["tools"] = read_only ? kReadOnlyTools : nlohmann::json();
    init["readOnly"] = read_only;
    init["bypassPermissions"] = config.bypass_permissions && !isolated;
    init["model"] = config.model;
    init["effort"] = config.effort;
    init["leanReads"] = config.lean_reads && !isolated;
    init["name"] = config.name;
    if (config.tool == "opencode") init["keys"] = services.opencode_keys();

    init["memory"] = nullptr;
    if (!isolated && config.memory) add_memory(init, *config.memory, services);
    if (!isolated && !config.folders.empty()) add_folders(init, config.folders, services);
    if (!isolated) add_attachments(init, config.id, services);
    if (!isolated && !config.databases.empty()) add_databases(init, config, services, setup_for);
    if (!isolated && !config.browsers.empty()) add_browsers(init, config, services);
    if (!isolated) add_card_servers(init, config, services);
    if (!subagent_cards.empty()) add_subagent_servers(init, config.id, subagent_cards, services);

    if (isolated) {
        init["isolated"] = true;
        init["tools"] = nlohmann::json::array();
        init["maxBudgetUsd"] = kIsolatedBudgetUsd;
    }
    if (config.tool == "cursor") add_cursor_folders(init, isolated ? config.id + "-isolada" : config.id, services);
    return init;
}

}  // namespace kestrova::orchestrator
