/*
 * Answers a terminal launch's two questions about coordinated sessions. The facts are read from
 * the Coordinator's state under its lock; the Cursor folders come from an init message built
 * without that lock.
 */
#include "orchestrator/sessions/locked_coordinator_view.hpp"

#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/launch_setup.hpp"

namespace kestrova::orchestrator {

namespace {

bool holds_instance(CoordinatorState& state, const std::string& id) {
    const CoordinatedSession* session = session_lookup(state, id);
    return session && session->child;
}

}  // namespace

terminals::LaunchFacts LockedCoordinatorView::launch_facts(const std::string& id) {
    auto lock = coordinator_->lock();
    // A poisoned Coordinator opens no session and configures nothing.
    if (!lock) return {};
    terminals::LaunchFacts facts;
    // A record whose process was already released does not count as open, but an id listed in
    // `opening` does, even before it has a child.
    facts.session_open = holds_instance(lock->state(), id) || lock->state().opening.contains(id);
    if (const auto* agent = agent_config_find(lock->state(), id)) facts.agent = *agent;
    return facts;
}

std::optional<terminals::CursorDirs> LockedCoordinatorView::cursor_dirs(const records::AgentConfig& agent) {
    // The terminal gets the folders a coordinated launch of the agent prepares.
    const nlohmann::json init = agent_launch_setup(agent, false, *coordinator_->env().services);
    const auto plugin = init.find("pluginDir");
    const auto config = init.find("configDir");
    // Both folders or neither: if the init message left one out, no half-filled pair is returned.
    if (plugin == init.end() || config == init.end() || !plugin->is_string() || !config->is_string())
        return std::nullopt;
    return terminals::CursorDirs{plugin->get<std::string>(), config->get<std::string>()};
}

}  // namespace kestrova::orchestrator
