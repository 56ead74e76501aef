#include "orchestrator/agent_configure.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/user_error.hpp"
#include "orchestrator/coordinator.hpp"
#include "orchestrator/flow_report.hpp"
#include "orchestrator/subagent_cards.hpp"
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

void queues_filter(CoordinatorState& state, const std::vector<records::LinkConfig>& links) {
    for (auto& [id, session] : state.sessions) {
        std::erase_if(session.queue, [&](const FlowTask& task) {
            if (task_still_linked(links, task)) return false;
            // Its flow must not be reported as finished for want of this task.
            task_flow_interrupt(state, task, "a ligação desta tarefa foi removida ou pausada antes de ela começar.");
            return true;
        });
    }
}

void database_files_write(const LaunchServices& services, const std::vector<records::AgentConfig>& agents) {
    for (const auto& agent : agents) {
        std::filesystem::path dir;
        try {
            dir = services.database_card_dir(agent.id);
        } catch (const UserError&) {
            continue;
        }
        std::vector<records::DatabaseLink> direct;
        std::ranges::copy_if(agent.databases, std::back_inserter(direct),
                             [](const records::DatabaseLink& card) { return !subagent_usable(card.sub_agent); });
        services.database_client_files_write(dir, direct);
    }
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

std::optional<std::string> agent_configure(Coordinator& coordinator, records::Graph graph) {
    if (auto error = graph_check(graph)) return error;
    auto lock = coordinator.lock();
    if (!lock) return std::string(kPoisonedLock);
    queues_filter(lock->state(), graph.links);
    database_files_write(*coordinator.env().services, graph.agents);
    (*lock)->agents = std::move(graph.agents);
    (*lock)->links = std::move(graph.links);
    (*lock)->schedules = std::move(graph.schedules);
    flow_finish_report(*lock);
    return std::nullopt;
}

}  // namespace kestrova::orchestrator
