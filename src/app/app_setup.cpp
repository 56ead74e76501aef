/*
 * Runs the program's start-up steps in a fixed order and stops at the first one that throws.
 * app_setup walks the table from setup_steps, and each row that has a function gets the same
 * AppHandle. Steps share state through that handle: one reads the managed workspace store, another
 * builds the coordinator and registers it for later lookups by type. CoordinatorServices stands
 * between coordinated sessions and the accounts, project card and assistant code, passing a
 * question on or answering it itself.
 */
#include "app/app_setup.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "accounts/account_env.hpp"
#include "accounts/cursor_terminal.hpp"
#include "app/scripts_dir.hpp"
#include "assistant/memory_server.hpp"
#include "assistant/memory_wiring.hpp"
#include "orchestrator/coordinated_instances.hpp"
#include "orchestrator/coordinator.hpp"
#include "platform/data_folders.hpp"
#include "project_cards/attachment_store.hpp"
#include "project_cards/attachments_sweep.hpp"
#include "project_cards/reference_folders.hpp"
#include "storage/legacy_import.hpp"
#include "storage/workspace_store.hpp"

namespace kestrova::app {

namespace {

// The store must be managed before the steps run: state() gives nullptr for an unregistered type,
// and the result is dereferenced here.
void init_workspace_store_path(const AppHandle& app) {
    storage::workspace_store_path_init(*app.state<storage::WorkspaceStore>());
}

// Without a resource folder nothing is handed over and the step still counts as done.
void hand_resources_to_scripts_dir(const AppHandle&) {
    if (auto resources = application_resource_dir()) scripts_dir_from_resources(*resources);
}

namespace o = orchestrator;

// What coordinated sessions use of the later subsystems. Where one has not
// landed yet, its answer is the one it gives with nothing saved.
class CoordinatorServices final : public o::SessionServices {
public:
    std::optional<o::AccountEnv> account_env_apply(const std::string& tool, const std::string& dir) const override {
        try {
            return accounts::account_env_apply(tool, dir);
        } catch (const accounts::AccountFolderError& e) {
            // Changes the accounts error into the orchestrator's own type and keeps its text, so
            // callers of SessionServices need not know the accounts exceptions.
            throw o::AccountEnvError(e.what());
        }
    }
    std::optional<records::PoolAccount> pool_account_pick(
        const std::vector<records::PoolAccount>& pool) const override {
        return accounts::pool_account_pick(pool);
    }
    // No usage readings yet: the name, else the folder's last component.
    std::string pool_account_label(const records::PoolAccount& account) const override {
        if (!account.name.empty()) return account.name;
        return std::filesystem::path(account.dir).filename().string();
    }
    std::string cursor_agent_program() const override { return accounts::cursor_agent_program(); }
    nlohmann::json opencode_keys() const override { return nlohmann::json::object(); }
    std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& cards) const override {
        return project_cards::linked_folders_resolve(cards);
    }
    std::optional<std::string> folder_pdf_text_dir(const records::FolderLink& card) const override {
        return project_cards::folder_pdf_text_dir(card);
    }
    std::string reference_files_prompt(const std::vector<records::FolderLink>& cards) const override {
        return project_cards::reference_files_prompt(cards);
    }
    std::optional<std::filesystem::path> attachment_session_dir(const std::string& id) const override {
        return project_cards::attachment_session_dir(id);
    }
    std::optional<std::filesystem::path> database_card_dir(const std::string& id) const override {
        std::string folder;
        // The id becomes a folder name, so only letters, digits and '-' stay: "../a-1" turns into
        // "a-1" and cannot lead out of "pg". The cast is needed because isalnum is undefined for
        // negative char values.
        std::ranges::copy_if(id, std::back_inserter(folder),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
        return local_data_join("pg", folder);
    }
    void database_client_files_write(const std::filesystem::path&,
                                     const std::vector<records::DatabaseLink>&) const override {}
    o::MemoryAccess memory_access(const records::MemoryLink& card) const override {
        return {assistant::memory_server_url(), assistant::memory_auth_token(), assistant::memory_allowed_tools(card),
                assistant::memory_denied_tools(card), assistant::memory_prompt_block(card)};
    }

private:
    // A missing data folder becomes nullopt, which callers receive as "no such folder"; any other
    // exception passes through.
    static std::optional<std::filesystem::path> local_data_join(const char* folder, const std::string& name) {
        try {
            return platform::local_data_dir() / folder / name;
        } catch (const platform::DataFolderError&) {
            return std::nullopt;
        }
    }
};

// The Coordinator, its events going to the page as "kestrova-agent", and the
// view of it that terminal_create asks.
void coordinator_new_step(const AppHandle& app) {
    o::CoordinatorEnv env;
    // The sink outlives this function, so it holds its own copy of the handle rather than a
    // reference to the parameter.
    env.sink = [app](const records::AgentEvent& event) {
        std::string text;
        records::agent_event_write_json(text, event);
        // The text goes out as written; emit() would take a parsed object and put its keys in byte
        // order.
        app.emit_json_text("kestrova-agent", std::move(text));
    };
    // Read once, here: the coordinator gets the value this has when the step runs, after the row
    // that hands over the resources.
    env.scripts_dir = scripts_dir();
    env.services = std::make_shared<CoordinatorServices>();
    auto coordinator = o::coordinator_new(std::move(env));
    // The type is spelled out so that the view is registered under the interface, since state()
    // finds only the exact type used here. This line copies the coordinator pointer and so has to
    // come before the move below, which leaves it empty.
    app.manage<terminals::CoordinatedInstances>(std::make_shared<o::CoordinatorInstances>(coordinator));
    app.manage(std::move(coordinator));
}

// Old uploads go on a thread of their own, so start-up never waits for a large
// folder; a sweep that cannot start waits for the next start.
void attachments_sweep_start(const AppHandle&) {
    try {
        // The catch covers only a failure to start the thread; what the sweep throws on its own
        // thread never arrives here.
        std::thread(project_cards::attachments_sweep).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace

// The order of the rows is the order of execution, so a step may rely on what the rows above it
// set up. The table is built on the first call and the reference stays valid afterwards.
const std::vector<LifecycleStep>& setup_steps() {
    static const std::vector<LifecycleStep> steps{
        {"legacy_identifier_import", [](const AppHandle&) { storage::legacy_identifier_import(); }},
        // The only step that can fail: without a data folder nothing can be saved.
        {"workspace_store_path_init", init_workspace_store_path},
        {"scripts_dir_from_resources", hand_resources_to_scripts_dir},
        {"coordinator_new", coordinator_new_step},
        {"browser_app_handle", nullptr},
        {"api_app_handle", nullptr},
        {"log_cards_init", nullptr},
        {"docker_app_handle", nullptr},
        {"code_app_handle", nullptr},
        {"board_store_load", nullptr},
        {"assistant_app_handle", nullptr},
        {"attachments_sweep", attachments_sweep_start},
        {"start_background_worker", nullptr},
    };
    return steps;
}

// Returns the message of the first step that fails, or nullopt when all went through. Steps after
// the failing one do not run, and those before it are not undone.
std::optional<std::string> run_setup_steps(const AppHandle& app, const std::vector<LifecycleStep>& steps) {
    for (const auto& step : steps) {
        // Rows with a null function are passed over, as there is nothing to call.
        if (!step.run) continue;
        try {
            step.run(app);
        } catch (const std::exception& e) {
            // The text is copied because the exception, and what() with it, is gone once the
            // handler ends.
            return std::string(e.what());
        }
    }
    return std::nullopt;
}

std::optional<std::string> app_setup(const AppHandle& app) { return run_setup_steps(app, setup_steps()); }

}  // namespace kestrova::app
