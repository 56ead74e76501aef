#include "wiring/app_exit.hpp"

#include <chrono>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "accounts/account_login.hpp"
#include "accounts/account_registry.hpp"
#include "accounts/account_tool.hpp"
#include "app/bridges/loopback_bridge.hpp"
#include "app/fatal.hpp"
#include "app/http_calls_stop.hpp"
#include "assistant/assistant.hpp"
#include "data_cards/api_transfers.hpp"
#include "data_cards/browser_registry.hpp"
#include "orchestrator/flows/schedules.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "platform/debug_log.hpp"
#include "platform/process_capture.hpp"
#include "project_cards/docker_push.hpp"
#include "project_cards/log_followers.hpp"
#include "storage/card_secret_vault.hpp"
#include "storage/workspace_store.hpp"
#include "terminals/terminals.hpp"
#include "wiring/program_registries.hpp"
#include "wiring/program_threads.hpp"

namespace kestrova::wiring {

namespace {

void stop_coordinated_sessions(const AppHandle& app) {
    if (auto ticker = app.state<orchestrator::ScheduleTicker>()) ticker->stop();
    if (auto coordinator = app.state<orchestrator::Coordinator>()) orchestrator::coordinator_shutdown(*coordinator);
}

void kill_terminals(const AppHandle& app) {
    try {
        terminals::terminals_kill_all(*app.state<terminals::Terminals>());
    } catch (const std::system_error& e) {
        app::fatal_exit(app::kThreadSpawnFailed, e.what());
    }
}

// Account tool runs and logins have no time limit of their own: they are
// killed, then the usage poller and the logins' threads end.
void account_runs_stop(const AppHandle&) {
    accounts::account_processes_kill_all();
    accounts::account_pool_stop();
    accounts::account_login_threads_wait(kThreadsExitWait);
}

// The hold on the vault's stop, from the exit's secrets step on.
struct ExitVaultStop {
    std::mutex mutex;
    platform::VaultHold held;
};

ExitVaultStop& exit_vault_stop() {
    static auto* stop = new ExitVaultStop();
    return *stop;
}

void card_secrets_close(const AppHandle& app) {
    auto store = app.state<storage::WorkspaceStore>();
    if (!store) return;
    platform::VaultHold stopped = storage::card_secrets_close(*store);
    ExitVaultStop& stop = exit_vault_stop();
    std::lock_guard lock(stop.mutex);
    stop.held = std::move(stopped);
}

void program_threads_stop(const AppHandle& app) {
    if (auto threads = app.state<ProgramThreads>()) {
        threads->group.stop();
        threads->group.wait_all(kThreadsExitWait);
    }
}

}  // namespace

const std::vector<LifecycleStep>& exit_steps() {
    static const std::vector<LifecycleStep> steps{
        // First, so that the steps below wait on nothing that waits on a
        // remote: git, gh, database clients and AI runs end with their trees,
        // and so do the HTTP calls.
        {"captured_runs_stop", [](const AppHandle&) { platform::captured_runs_stop(); }},
        {"http_calls_stop", [](const AppHandle&) { app::http_calls_stop(); }},
        // The browsers end by themselves while the agents' sessions do, and
        // their step below waits for what is left of the same share.
        {"browsers_tell_end", [](const AppHandle&) { data_cards::browsers_tell_end(); }},
        // A save waiting on the keyring (stopped, or its unlock prompt open)
        // ends within the secrets' share of the exit, its files long landed;
        // what the keyring has not taken by then waits for the next start.
        {"card_secrets_close", card_secrets_close},
        {"coordinator_shutdown", stop_coordinated_sessions},
        {"assistant_stop_all",
         [](const AppHandle& app) {
             if (auto assistant = app.state<assistant::Assistant>()) assistant::assistant_stop_all(*assistant);
         }},
        {"browsers_stop_all", [](const AppHandle&) { data_cards::browsers_stop_all(); }},
        {"docker_stop_all", [](const AppHandle&) { project_cards::docker_stop_all(kThreadsExitWait); }},
        // API calls still waiting are answered while the page can still hear it.
        {"api_transfers_stop", [](const AppHandle&) { data_cards::api_transfers_stop(); }},
        {"log_cards_stop_all", [](const AppHandle&) { project_cards::log_cards_stop_all(*program_log_cards()); }},
        {"terminals_kill_all", kill_terminals},
        {"account_runs_stop", account_runs_stop},
        // The agents' tool calls on them have been answered by now.
        {"loopback_bridges_stop", [](const AppHandle&) { app::loopback_bridges_stop(kThreadsExitWait); }},
        // Last: the log pump's final round tells the page what the steps above stopped.
        {"program_threads_stop", program_threads_stop},
    };
    return steps;
}

void exit_vault_stop_release() {
    platform::VaultHold released;
    ExitVaultStop& stop = exit_vault_stop();
    std::lock_guard lock(stop.mutex);
    released.swap(stop.held);
}

// Each step's time goes to the debug log: where an exit spends it.
void app_exit_cleanup(const AppHandle& app) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration taken) { return std::chrono::duration<double, std::milli>(taken).count(); };
    const auto began = Clock::now();
    for (const auto& step : exit_steps()) {
        if (!step.run) continue;
        const auto start = Clock::now();
        try {
            step.run(app);
        } catch (...) {
            // best effort: the next step still runs
        }
        platform::debug_log(fmt::format("exit step {}: {:.1f} ms", step.name, ms(Clock::now() - start)));
    }
    platform::debug_log(fmt::format("exit: the steps took {:.1f} ms", ms(Clock::now() - began)));
}

}  // namespace kestrova::wiring
