#include "wiring/app_setup.hpp"

#include <exception>
#include <memory>
#include <system_error>

#include "app/bridges/consult_bridge.hpp"
#include "app/fatal.hpp"
#include "app/scripts_dir.hpp"
#include "assistant/assistant_events.hpp"
#include "data_cards/api_card_tool.hpp"
#include "data_cards/api_history.hpp"
#include "data_cards/browser_endpoint_service.hpp"
#include "data_cards/browser_registry.hpp"
#include "orchestrator/consultation/consult_subagent.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/coordinator/coordinator_agent_config.hpp"
#include "orchestrator/flows/schedules.hpp"
#include "orchestrator/sessions/locked_coordinator_view.hpp"
#include "orchestrator/tasks/board_task_link.hpp"
#include "orchestrator/turns/adapter_event_handle.hpp"
#include "platform/data_folder_lock.hpp"
#include "project_cards/attachments_sweep.hpp"
#include "project_cards/code_tools.hpp"
#include "project_cards/docker_tools.hpp"
#include "project_cards/log_event_pump.hpp"
#include "project_cards/log_tools.hpp"
#include "storage/board_store.hpp"
#include "storage/export_secret.hpp"
#include "storage/legacy_import.hpp"
#include "storage/secrets_file_events.hpp"
#include "storage/workspace_events.hpp"
#include "storage/workspace_store.hpp"
#include "wiring/app_exit.hpp"
#include "wiring/launch_services.hpp"
#include "wiring/program_registries.hpp"
#include "wiring/program_threads.hpp"

namespace kestrova::wiring {

namespace {

void init_workspace_store_path(const AppHandle& app) {
    exit_vault_stop_release();
    auto store = app.state<storage::WorkspaceStore>();
    // Before the path: no save lands unheard.
    storage::workspace_change_events(app, *store);
    storage::card_secrets_events(app, *store);
    storage::export_secret_keep_aside(store->vault());
    storage::card_secrets_join_fields(store->vault());
    // Asked while the page loads, so that its first load waits on no keyring
    // that does not answer; only now, since a keyring that answers takes
    // what the private file kept, joined by the rules above.
    store->vault().probe_in_background();
    storage::workspace_store_path_init(*store, app.state<platform::DataFolderLock>().get());
    storage::secrets_file_events(app, store->vault());
    storage::keyring_answer_events(app, store->vault());
}

void hand_resources_to_scripts_dir(const AppHandle&) {
    if (auto resources = app::application_resource_dir()) app::scripts_dir_from_resources(*resources);
}

namespace o = orchestrator;

// Starts a thread of the program's own; one that cannot start ends the program.
template <class Start>
void thread_start(Start start) {
    try {
        start();
    } catch (const std::system_error& e) {
        app::fatal_exit(app::kThreadSpawnFailed, e.what());
    }
}

// The Coordinator, its events going to the page as "kestrova-agent", and the
// view of it that terminal_create asks.
void coordinator_new_step(const AppHandle& app) {
    o::CoordinatorEnv env;
    env.sink = [app](const records::AgentEvent& event) {
        std::string text;
        records::agent_event_write_json(text, event);
        app.emit_json_text("kestrova-agent", std::move(text));
    };
    env.adapter_events = o::adapter_event_handle;
    env.scripts_dir = app::scripts_dir();
    env.services = launch_services();
    auto coordinator = o::coordinator_new(std::move(env));
    app.manage<terminals::CoordinatorView>(std::make_shared<o::LockedCoordinatorView>(coordinator));
    app.manage(std::move(coordinator));
    // The consultation servers' questions, answered by the cards' sub-agents.
    app::consult_question_register([](const std::string& agent, const std::string& card, const std::string& question) {
        return o::consult_subagent(o::coordinator_slot(), agent, card, question);
    });
}

// The API cards' events, and their tools on the consult bridge for the agents.
void api_cards_step(const AppHandle& app) {
    data_cards::api_app_handle_set(app);
    auto coordinator = app.state<o::Coordinator>();
    if (!coordinator) return;
    const app::AgentConfigLookup config_of = [coordinator](const std::string& instance) {
        return o::coordinator_agent_config(*coordinator, instance);
    };
    app::consult_kind_register("api", [config_of](const std::string& agent, const std::string& card,
                                                  const std::string& tool, const nlohmann::json& args) {
        return data_cards::api_card_tool(config_of, agent, card, tool, args);
    });
}

// The configured instance an agent's card tool call comes from.
app::AgentConfigLookup agent_configs(const AppHandle& app) {
    return [coordinator = std::weak_ptr(app.state<o::Coordinator>())](
               const std::string& instance) -> std::optional<records::AgentConfig> {
        auto alive = coordinator.lock();
        if (!alive) return std::nullopt;
        return o::coordinator_agent_config(*alive, instance);
    };
}

// kestrova-browser reaches the page from here on, and the browser bridge
// answers the browser tool servers of the cards still linked.
void browser_cards_init(const AppHandle& app) {
    data_cards::browser_app_handle(app);
    data_cards::browser_bridge_service_register(agent_configs(app));
}

// The log cards' pump and their tools on the consult bridge.
void log_cards_init_step(const AppHandle& app) {
    const auto logs = program_log_cards();
    thread_start([&] { project_cards::log_cards_init(app, logs, app.state<ProgramThreads>()->group); });
    app::consult_kind_register(
        "log", [logs, configs = agent_configs(app)](const std::string& agent, const std::string& card,
                                                    const std::string& tool, const nlohmann::json& args) {
            return project_cards::log_card_tool(*logs, configs, agent, card, tool, args);
        });
}

// The Docker cards' events and their tools on the consult bridge.
void docker_app_handle_step(const AppHandle& app) {
    project_cards::docker_app_handle(app);
    app::consult_kind_register("docker", [env = project_cards::DockerToolEnv{agent_configs(app)}](
                                             const std::string& agent, const std::string& card, const std::string& tool,
                                             const nlohmann::json& args) {
        return project_cards::docker_card_tool(env, agent, card, tool, args);
    });
}

// The code cards' events and their tool on the consult bridge.
void code_app_handle_step(const AppHandle& app) {
    project_cards::code_app_handle(app);
    app::consult_kind_register("code",
                               [configs = agent_configs(app)](const std::string& agent, const std::string& card,
                                                              const std::string& tool, const nlohmann::json& args) {
                                   return project_cards::code_card_tool(configs, agent, card, tool, args);
                               });
}

// The boards, and their tools on the consult bridge for the agents.
void board_store_load_step(const AppHandle& app) {
    storage::board_store_load(app);
    auto coordinator = app.state<o::Coordinator>();
    if (!coordinator) return;
    app::consult_kind_register(
        "board",
        [port = o::board_tool_port(coordinator)](const std::string& agent, const std::string&, const std::string& tool,
                                                 const nlohmann::json& args) -> app::CardToolReply {
            auto reply = storage::board_agent_tool(storage::board_store_slot(), port, agent, tool, args);
            if (auto* refusal = std::get_if<storage::BoardRefusal>(&reply)) return app::ConsultError{refusal->message};
            return std::get<std::string>(std::move(reply));
        });
}

// Old uploads go on a thread of their own, so start-up never waits for a large folder.
void attachments_sweep_start(const AppHandle& app) {
    thread_start([&] {
        ThreadGroup threads = app.state<ProgramThreads>()->group;
        threads.start([threads] { project_cards::attachments_sweep([&] { return threads.stopping(); }); });
    });
}

// The schedule ticker, once; the exit clean-up ends it.
void schedule_ticker_start(const AppHandle& app) {
    thread_start([&] { app.manage(std::make_shared<o::ScheduleTicker>(app.state<o::Coordinator>())); });
}

}  // namespace

const std::vector<LifecycleStep>& setup_steps() {
    static const std::vector<LifecycleStep> steps{
        {"legacy_identifier_import", [](const AppHandle&) { storage::legacy_identifier_import(); }},
        // The only step that can fail: without a data folder nothing can be saved.
        {"workspace_store_path_init", init_workspace_store_path},
        {"scripts_dir_from_resources", hand_resources_to_scripts_dir},
        {"coordinator_new", coordinator_new_step},
        {"browser_app_handle", browser_cards_init},
        {"api_app_handle", api_cards_step},
        {"log_cards_init", log_cards_init_step},
        {"docker_app_handle", docker_app_handle_step},
        {"code_app_handle", code_app_handle_step},
        {"board_store_load", board_store_load_step},
        {"assistant_app_handle", assistant::assistant_app_handle},
        {"attachments_sweep", attachments_sweep_start},
        {"start_background_worker", schedule_ticker_start},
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

}  // namespace kestrova::wiring
