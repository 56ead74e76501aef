/*
 * Finds sessions, agents and links in a state the caller has locked. The pointers lead into that
 * state, so they must not be used after the lock is released or the entry is removed.
 */
#include "orchestrator/coordinator/coordinator_lookups.hpp"

#include <algorithm>

namespace kestrova::orchestrator {

CoordinatedSession* session_lookup(CoordinatorState& state, const std::string& instance_id) {
    auto it = state.sessions.find(instance_id);
    return it == state.sessions.end() ? nullptr : &it->second;
}

const CoordinatedSession* session_lookup(const CoordinatorState& state, const std::string& instance_id) {
    // The cast only reuses the lookup above, which does not change the map; the result is const
    // again on return.
    return session_lookup(const_cast<CoordinatorState&>(state), instance_id);
}

const records::AgentConfig* agent_config_find(const CoordinatorState& state, const std::string& instance_id) {
    for (const auto& agent : state.agents)
        if (agent.id == instance_id) return &agent;
    return nullptr;
}

std::string agent_display_name(const CoordinatorState& state, const std::string& instance_id) {
    const auto* agent = agent_config_find(state, instance_id);
    return agent ? agent->name : instance_id;
}

std::string agent_tool_of(const CoordinatorState& state, const std::string& instance_id) {
    const auto* config = agent_config_find(state, instance_id);
    return config ? config->tool : std::string();
}

bool has_outgoing_link(const CoordinatorState& state, const std::string& instance_id,
                       std::optional<records::LinkMode> mode) {
    // Manual links are excluded before the mode is compared, so asking for LinkMode::manual gives
    // false.
    return std::ranges::any_of(state.links, [&](const records::LinkConfig& link) {
        return link.enabled && link.source == instance_id && link.mode != records::LinkMode::manual &&
               (!mode || link.mode == *mode);
    });
}

}  // namespace kestrova::orchestrator
