/*
 * Looks an agent up under the coordinator lock and returns it by value, because the lock ends on
 * return and a pointer into the list could then dangle.
 */
#include "orchestrator/coordinator/coordinator_agent_config.hpp"

#include "orchestrator/coordinator/coordinator_lookups.hpp"

namespace kestrova::orchestrator {

std::optional<records::AgentConfig> coordinator_agent_config(Coordinator& coordinator, const std::string& instance_id) {
    auto lock = coordinator.lock();
    if (!lock) return std::nullopt;
    const records::AgentConfig* agent = agent_config_find(lock->state(), instance_id);
    if (!agent) return std::nullopt;
    return *agent;
}

}  // namespace kestrova::orchestrator
