#include "orchestrator/agent_configure.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/bridges/consult_bindings.hpp"
#include "base/user_error.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/sessions/conversation_log.hpp"
#include "orchestrator/sessions/subagent_cards.hpp"
#include "orchestrator/tasks/account_choice.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/flow_report.hpp"
#include "orchestrator/worktrees/worktrees.hpp"
#include "terminals/model_effort.hpp"

namespace kestrova::orchestrator {

namespace {

constexpr std::array<std::string_view, 4> kAutomatedTools{"claude", "codex", "opencode", "cursor"};

const records::AgentConfig* find_agent(const records::Graph& graph, const std::string& id) {
    auto it = std::ranges::find(graph.agents, id, &records::AgentConfig::id);
    return it == graph.agents.end() ? nullptr : &*it;
}

bool enabled_link(const std::vector<records::LinkConfig>& links, const std::string& id) {
    return std::ranges::any_of(links, [&](const auto& link) { return link.enabled && link.id == id; });
}

// A queued task that came over, or passed through, a link that is gone or
// paused no longer has a way to go on.
bool task_still_linked(const std::vector<records::LinkConfig>& links, const FlowTask& task) {
    if (task.link_id && !enabled_link(links, *task.link_id)) return false;
    return std::ranges::all_of(task.visited, [&](const std::string& id) { return enabled_link(links, id); });
}

// The rounds whose queued tasks it dropped.
std::set<std::string> queues_filter(CoordinatorState& state, const std::vector<records::LinkConfig>& links) {
    std::set<std::string> rounds;
    for (auto& [id, session] : state.sessions) {
        std::erase_if(session.queue, [&](const FlowTask& task) {
            if (task_still_linked(links, task)) return false;
            // Its flow must not be reported as finished for want of this task.
            task_flow_interrupt(state, task, "a ligação desta tarefa foi removida ou pausada antes de ela começar.");
            if (task.group) rounds.insert(task.group->id);
            return true;
        });
    }
    return rounds;
}

bool same_link(const records::LinkConfig& a, const records::LinkConfig& b) {
    return a.id == b.id && a.source == b.source && a.target == b.target && a.mode == b.mode && a.enabled == b.enabled &&
           a.instructions == b.instructions && a.context == b.context && a.max_rounds == b.max_rounds;
}

// A round no longer matching the graph, or one whose review or correction
// the filter dropped (its developer would wait on it for ever), is cancelled.
void joint_rounds_reconcile(CoordinatorLock& lock, const records::Graph& graph, const std::set<std::string>& dropped) {
    std::vector<std::string> cancelled;
    for (const auto& [id, group] : lock->groups)
        if (!review_group_matches(group, graph) || dropped.contains(id)) cancelled.push_back(id);
    for (const auto& id : cancelled)
        flow_cancel(lock, id,
                    "Configuração alterada ou ligação pausada. A revisão conjunta foi cancelada; inicie uma nova "
                    "tarefa.");
}

// The connection files hold the cards' passwords, so they are kept only while
// something uses them: the session's files, with the cards the agent uses
// itself, while its session is open (else they go); its terminal's ("pty"),
// with all of them, refreshed only where a running terminal wrote them. Then
// the folders of instances that are gone, keeping those of unfinished
// background workers, go.
void database_files_write(const LaunchServices& services, const CoordinatorState& state,
                          const std::vector<records::AgentConfig>& agents) {
    std::vector<std::string> kept;
    for (const auto& agent : agents) {
        kept.push_back(agent.id);
        std::filesystem::path dir;
        try {
            dir = services.database_card_dir(agent.id);
        } catch (const UserError&) {
            continue;
        }
        const auto session = state.sessions.find(agent.id);
        const bool open = session != state.sessions.end() && !session->second.closed();
        try {
            services.database_client_files_write(
                dir, open ? direct_database_cards(agent.databases) : std::vector<records::DatabaseLink>{});
            // An id that reduces to nothing names the pg folder itself: no pty folder there.
            std::error_code ec;
            if (dir.has_filename() && std::filesystem::exists(dir / "pty" / "pg_service.conf", ec))
                services.database_client_files_write(dir / "pty", agent.databases);
        } catch (const UserError&) {
            // A folder someone else left: the next session or terminal start tells the user.
        }
    }
    for (const auto& [id, worker] : state.workers)
        if (!worker.done) kept.push_back(id);
    services.database_dirs_prune(kept);
}

// Every (tool, pool folder) pair of the graph once, tools then folders in byte
// order, so the registry reads each folder in use.
std::vector<std::pair<std::string, std::string>> pool_folders(const std::vector<records::AgentConfig>& agents) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& agent : agents)
        for (const auto& account : agent.account_pool) pairs.emplace_back(agent.tool, account.dir);
    std::ranges::stable_sort(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// The Cursor instances, in their old order, whose id the new graph no longer
// holds; an instance that only changed its tool keeps its folders.
std::vector<std::string> cursor_instances_gone(const std::vector<records::AgentConfig>& old_agents,
                                               const records::Graph& graph) {
    std::vector<std::string> gone;
    for (const auto& agent : old_agents)
        if (agent.tool == "cursor" && !find_agent(graph, agent.id)) gone.push_back(agent.id);
    return gone;
}

// The tool servers of an instance that left the configuration lose their tokens.
void consult_tokens_keep(const std::vector<records::AgentConfig>& agents) {
    std::set<std::string> ids;
    for (const auto& agent : agents) ids.insert(agent.id);
    app::consult_bindings().keep_only(ids);
}

}  // namespace

std::optional<std::string> graph_check(const records::Graph& graph) {
    if (graph.agents.size() > kMaxGraphAgents || graph.links.size() > kMaxGraphLinks)
        return "Limite de instâncias/ligações excedido.";
    for (const auto& agent : graph.agents)
        if (auto error = terminals::validate_model_effort(agent.tool, agent.model, agent.effort)) return error;
    const auto automated = [](const std::string& tool) {
        return std::ranges::find(kAutomatedTools, tool) != kAutomatedTools.end();
    };
    for (const auto& link : graph.links) {
        if (!link.enabled || link.mode == records::LinkMode::manual) continue;
        const auto* source = find_agent(graph, link.source);
        if (!source) return "Origem não encontrada";
        const auto* target = find_agent(graph, link.target);
        if (!target) return "Destino não encontrado";
        if (!automated(source->tool) || !automated(target->tool) || source->workspace_id != target->workspace_id ||
            source->id == target->id)
            return "Automação disponível entre instâncias de Claude Code, Codex, OpenCode ou Cursor no mesmo "
                   "workspace.";
    }
    return std::nullopt;
}

bool review_group_matches(const ReviewGroup& group, const records::Graph& graph) {
    const auto reviews = std::ranges::count_if(graph.links, [&](const records::LinkConfig& link) {
        return link.enabled && link.mode == records::LinkMode::review && link.source == group.developer;
    });
    if (static_cast<std::size_t>(reviews) != group.links.size()) return false;
    const bool tests_kept = std::ranges::all_of(group.test_links, [&](const std::string& id) {
        return std::ranges::any_of(graph.links, [&](const records::LinkConfig& link) {
            return link.id == id && link.enabled && link.mode == records::LinkMode::forward;
        });
    });
    if (!tests_kept) return false;
    const bool links_kept = std::ranges::all_of(group.links, [&](const records::LinkConfig& kept) {
        return std::ranges::any_of(graph.links, [&](const records::LinkConfig& link) { return same_link(kept, link); });
    });
    if (!links_kept) return false;
    return find_agent(graph, group.developer) &&
           std::ranges::all_of(group.testers, [&](const std::string& id) { return find_agent(graph, id) != nullptr; });
}

std::optional<std::string> agent_configure(Coordinator& coordinator, records::Graph graph) {
    if (auto error = graph_check(graph)) return error;
    // Runs git, so before the lock: an existing isolated folder becomes the
    // working folder, the configured one stays beside it.
    std::map<std::string, std::string> main_folders;
    for (auto& agent : graph.agents) {
        main_folders.try_emplace(agent.id, agent.cwd);
        if (!agent.worktree) continue;
        if (auto isolated = instance_work_folder(agent.cwd, agent.id)) agent.cwd = std::move(*isolated);
    }
    auto lock = coordinator.lock();
    if (!lock) return std::string(kPoisonedLock);
    std::vector<std::string> choosing;
    for (const auto& [id, session] : (*lock)->sessions)
        if (session.pending_account_choice) choosing.push_back(id);
    const std::set<std::string> dropped = queues_filter(lock->state(), graph.links);
    for (const auto& id : choosing) account_choice_clear_stale(*lock, id);
    joint_rounds_reconcile(*lock, graph, dropped);
    database_files_write(*coordinator.env().services, lock->state(), graph.agents);
    coordinator.env().services->account_pool_register(pool_folders(graph.agents));
    consult_tokens_keep(graph.agents);
    if (auto gone = cursor_instances_gone((*lock)->agents, graph); !gone.empty())
        coordinator.env().services->cursor_folders_prune(gone);
    (*lock)->agents = std::move(graph.agents);
    conversation_logs_of_configured_only(lock->state());
    (*lock)->main_folders = std::move(main_folders);
    (*lock)->links = std::move(graph.links);
    (*lock)->schedules = std::move(graph.schedules);
    flow_finish_report(*lock);
    return std::nullopt;
}

}  // namespace kestrova::orchestrator
