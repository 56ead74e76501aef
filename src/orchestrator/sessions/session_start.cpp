/*
 * Opens an instance's adapter session and records it. A start goes from the configured instance
 * through the check for an existing session and the choice of account to the spawn, which prepares
 * environment and init message, starts the process and its stream threads, and writes the session
 * record last. All of this happens under one hold of the Coordinator lock. Failures travel back as
 * a sentence for the user, and nullopt means success. A fresh token, given to the threads and
 * stored in the record, tells this adapter from an earlier one under the same id.
 */
#include "orchestrator/sessions/session_start.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/user_error.hpp"
#include "base/uuid.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/adapters/adapter_process.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/adapter_threads.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/conversation_log.hpp"
#include "orchestrator/sessions/launch_setup.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/sessions/subagent_cards.hpp"

namespace kestrova::orchestrator {

namespace {

// Compared exactly, so "Claude" is refused with the same sentence as an instance that has no
// configuration.
constexpr std::array<std::string_view, 4> kTools{"claude", "codex", "cursor", "opencode"};
// How long a tool server call may take before the CLI gives up on it (ms).
constexpr std::string_view kMcpToolTimeout = "600000";

// The environment the account and the session's cards need.
std::optional<std::string> prepare_environment(platform::ProcessSpec& launch, const std::string& instance_id,
                                               const records::AgentConfig& config, bool isolated,
                                               const std::string& account, const LaunchServices& services) {
    try {
        // Besides pointing the account variable at the chosen folder, this removes the variables
        // the service lists from the child's environment. A UserError refuses the start.
        if (auto env = services.account_env_apply(config.tool, account)) {
            launch.env_set[env->variable] = account;
            launch.env_remove.insert(launch.env_remove.end(), env->removed.begin(), env->removed.end());
        }
    } catch (const UserError& e) {
        return std::string(e.what());
    }
    // An isolated launch still gets its account variable, but neither the tool timeout nor any
    // database files.
    if (isolated) return std::nullopt;
    launch.env_set["MCP_TOOL_TIMEOUT"] = kMcpToolTimeout;
    std::filesystem::path database_dir;
    try {
        database_dir = services.database_card_dir(instance_id);
    } catch (const UserError&) {
        // Having no card folder does not stop the start: the session opens without PGSERVICEFILE.
        // A failed write below does refuse it.
        return std::nullopt;
    }
    // The agent's own client files; a card read through a sub-agent is not its to open.
    try {
        services.database_client_files_write(database_dir, direct_database_cards(config.databases));
    } catch (const UserError& e) {
        return std::string(e.what());  // the folder is not the user's own: the agent is not pointed at it
    }
    launch.env_set["PGSERVICEFILE"] = (database_dir / "pg_service.conf").string();
    return std::nullopt;
}

void announce_account(CoordinatorLock& lock, const std::string& instance_id, const records::AgentConfig& config,
                      const std::string& account) {
    agent_event_emit(lock, "account", instance_id, std::nullopt, {{"account", account}});
    // With a fixed account, or one that is not found in the pool, only the account event goes out;
    // the text about rotation is for a folder taken from the pool.
    if (!config.account.empty()) return;
    auto entry = std::ranges::find(config.account_pool, account, &records::PoolAccount::dir);
    if (entry == config.account_pool.end()) return;
    const auto label = lock.coordinator().env().services->pool_account_label(*entry);
    agent_event_emit(lock, "diagnostic", instance_id, std::nullopt,
                     {{"text", "Rodízio de contas: sessão aberta na conta " + label + "."}});
}

}  // namespace

std::optional<std::string> spawn_adapter_session(CoordinatorLock& lock, const std::string& instance_id,
                                                 const records::AgentConfig& config, bool isolated,
                                                 const std::string& account, const std::optional<std::string>& resume) {
    Coordinator& coordinator = lock.coordinator();
    const LaunchServices& services = *coordinator.env().services;
    // coordinator_shutdown sets this flag under the same lock before it goes through the sessions,
    // so an adapter cannot be started behind its back.
    if (lock->shut_down) return "O Kestrova está sendo encerrado; a sessão não foi aberta.";
    std::error_code ec;
    // An empty cwd skips the check. With the error_code overload, a path that cannot be examined
    // counts as missing instead of throwing.
    if (!config.cwd.empty() && !std::filesystem::is_directory(config.cwd, ec)) return "Pasta da instância não existe.";

    platform::ProcessSpec launch;
    try {
        launch = adapter_command(coordinator.env().scripts_dir, config.tool);
    } catch (const AdapterStartError& e) {
        return std::string(e.what());
    }
    if (auto error = prepare_environment(launch, instance_id, config, isolated, account, services)) return error;

    nlohmann::json init = agent_launch_setup(config, isolated, services);
    if (resume) init["resume"] = *resume;
    std::string init_line;
    if (auto error = adapter_line_text(init, init_line)) return error;

    std::unique_ptr<platform::ChildProcess> child;
    try {
        child = std::make_unique<platform::ChildProcess>(adapter_spawn(launch));
    } catch (const AdapterStartError& e) {
        return std::string(e.what());
    }
    // The pipe ends are split from the process handle: each goes to its own thread, while the
    // handle stays behind for the session record or for release.
    AdapterPipes pipes{std::move(child->stdin_fd()), std::move(child->stdout_fd()), std::move(child->stderr_fd())};
    const std::string token = uuid_v4();
    auto [commands, receiver] = command_channel();
    // `commands` is still local here, so no other sender can get in ahead of the init message.
    commands.send(std::move(init_line));
    // The three threads start before anything is recorded, so that one that
    // cannot start leaves nothing behind; they wait for this lock to deliver.
    std::optional<std::string> refused =
        start_stdin_writer(coordinator, instance_id, token, std::move(pipes.in), std::move(receiver));
    // Each thread is tried only if the ones before it started, so `refused` holds the first
    // failure.
    if (!refused) refused = start_stderr_reader(coordinator, instance_id, token, std::move(pipes.err));
    if (!refused) refused = start_stdout_reader(coordinator, instance_id, token, std::move(pipes.out));
    // The session record is not written yet, so the map needs no undoing; only the running process
    // has to be handed off to be stopped.
    if (refused) {
        adapter_process_release(coordinator, std::move(child));
        return refused;
    }

    CoordinatedSession session;
    session.commands = std::move(commands);
    session.child = std::move(child);
    session.token = token;
    session.instructions_sent = config.instructions;
    session.card_snapshot = card_snapshot_of(config);
    session.account = account;
    session.conversation_id = resume;
    // True only for a Revisor that is neither isolated nor bypassing permissions; a Revisor with
    // bypass_permissions set gets false.
    session.read_check = !isolated && !config.bypass_permissions && config.role == records::Role::Revisor;
    session.isolated = isolated;
    // try_emplace leaves an existing record untouched, so its process can still be taken out
    // before the assignment below overwrites it. open_coordinated_session has already removed such
    // a record, so this matters to callers that spawn directly.
    auto [entry, inserted] = lock->sessions.try_emplace(instance_id);
    // A record left under the id is dropped; its process is never waited for under the lock.
    if (!inserted) adapter_process_release(coordinator, std::move(entry->second.child));
    // Replaces the whole record, so queued work, approvals and the token of an earlier session do
    // not carry over.
    entry->second = std::move(session);

    agent_state_set(lock, instance_id, records::AgentState::starting);
    if (!isolated) announce_account(lock, instance_id, config, account);
    return std::nullopt;
}

std::optional<std::string> open_coordinated_session(CoordinatorLock& lock, const std::string& instance_id,
                                                    const records::AgentConfig& config, bool isolated) {
    if (auto existing = lock->sessions.find(instance_id); existing != lock->sessions.end()) {
        if (!existing->second.closed()) return "Sessão coordenada já está aberta.";
        // Extracting the node frees the id in the map while keeping the record alive, so that its
        // adapter can still be told to close and its process released.
        auto node = lock->sessions.extract(existing);
        session_adapter_close(lock, node.mapped());
    }
    // Runs before the spawn, so the log has been started and the old record removed even when the
    // spawn then fails.
    conversation_log_start(lock.state(), instance_id);
    std::string account = config.account;
    // A fixed account wins and the pool is not asked. If the pool yields nothing, `account` stays
    // empty and the start goes on with it.
    if (account.empty()) {
        if (auto picked = lock.coordinator().env().services->pool_account_pick(config.account_pool))
            account = picked->dir;
    }
    return spawn_adapter_session(lock, instance_id, config, isolated, account, std::nullopt);
}

std::optional<std::string> agent_start_session(Coordinator& coordinator, const std::string& instance_id,
                                               bool isolated) {
    auto lock = coordinator.lock();
    if (!lock) return std::string(kPoisonedLock);
    return agent_start_session_locked(*lock, instance_id, isolated);
}

std::optional<std::string> agent_start_session_locked(CoordinatorLock& lock, const std::string& instance_id,
                                                      bool isolated) {
    const auto* configured = agent_config_find(lock.state(), instance_id);
    if (!configured || std::ranges::find(kTools, configured->tool) == kTools.end())
        return "Instância coordenada não configurada.";
    // Copied because the lookup's pointer comes from the locked state, which opening the session
    // goes on to change.
    const records::AgentConfig config = *configured;
    return open_coordinated_session(lock, instance_id, config, isolated);
}

std::optional<FolderBaseline> task_start_baseline(CoordinatorState& state, const std::string& instance_id) {
    const CoordinatedSession* session = session_lookup(state, instance_id);
    // A session between tasks gives the same empty answer as an unknown instance.
    if (!session || !session->current_task) return std::nullopt;
    return session->current_task->baseline;
}

bool round_diff_wanted(CoordinatorState& state, const std::string& instance_id, const std::string& token) {
    const CoordinatedSession* session = session_lookup(state, instance_id);
    // session_adapter_close clears the token and a new start stores another, so a late result from
    // a replaced adapter fails this comparison and asks for no diff.
    return session && session->token == token && session->current_task && has_outgoing_link(state, instance_id);
}

}  // namespace kestrova::orchestrator
