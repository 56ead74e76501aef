#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// Small lookups every flow uses; the caller holds the Coordinator lock.
namespace kestrova::orchestrator {

CoordinatedSession* session_lookup(CoordinatorState& state, const std::string& instance_id);
const CoordinatedSession* session_lookup(const CoordinatorState& state, const std::string& instance_id);

// The first configured agent with the id.
const records::AgentConfig* agent_config_find(const CoordinatorState& state, const std::string& instance_id);

// The configured name, or the id itself.
std::string agent_display_name(const CoordinatorState& state, const std::string& instance_id);

// The configured tool of the instance, or "".
std::string agent_tool_of(const CoordinatorState& state, const std::string& instance_id);

// Whether the instance is the source of an enabled link of that kind
// (nullopt: any automated mode).
bool has_outgoing_link(const CoordinatorState& state, const std::string& instance_id,
                       std::optional<records::LinkMode> mode = std::nullopt);

}  // namespace kestrova::orchestrator
