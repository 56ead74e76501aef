#include "app/app_setup.hpp"

#include <exception>

#include "app/scripts_dir.hpp"
#include "storage/workspace_store.hpp"

namespace kestrova::app {

namespace {

void init_workspace_store_path(const AppHandle& app) {
    storage::workspace_store_path_init(*app.state<storage::WorkspaceStore>());
}

void hand_resources_to_scripts_dir(const AppHandle&) {
    if (auto resources = application_resource_dir()) scripts_dir_from_resources(*resources);
}

}  // namespace

const std::vector<LifecycleStep>& setup_steps() {
    static const std::vector<LifecycleStep> steps{
        {"legacy_identifier_import", nullptr},
        // The only step that can fail: without a data folder nothing can be saved.
        {"workspace_store_path_init", init_workspace_store_path},
        {"scripts_dir_from_resources", hand_resources_to_scripts_dir},
        {"coordinator_new", nullptr},
        {"browser_app_handle", nullptr},
        {"api_app_handle", nullptr},
        {"log_cards_init", nullptr},
        {"docker_app_handle", nullptr},
        {"code_app_handle", nullptr},
        {"board_store_load", nullptr},
        {"assistant_app_handle", nullptr},
        {"attachments_sweep", nullptr},
        {"start_background_worker", nullptr},
    };
    return steps;
}

std::optional<std::string> run_setup_steps(const AppHandle& app, const std::vector<LifecycleStep>& steps) {
    for (const auto& step : steps) {
        if (!step.run) continue;
        try {
            step.run(app);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }
    return std::nullopt;
}

std::optional<std::string> app_setup(const AppHandle& app) { return run_setup_steps(app, setup_steps()); }

}  // namespace kestrova::app
