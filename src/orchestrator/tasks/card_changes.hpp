#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orchestrator/coordinator/coordinated_session.hpp"
#include "records/graph.hpp"

namespace kestrova::terminals {
class LaunchServices;
}

// Brings a running session up to its changed configuration without a
// restart: the reconfigure command and short notes for the agent.
namespace kestrova::orchestrator {

using terminals::LaunchServices;

struct CardChanges {
    nlohmann::json reconfigure;      // the init message of the new configuration, "type" "reconfigure"
    std::vector<std::string> notes;  // empty when the conversation is reset anyway
    bool model_or_effort = false;
};

// Stores the configuration's snapshot in the session and says what changed.
CardChanges card_changes_apply(CoordinatedSession& session, bool reset, const records::AgentConfig& config,
                               const LaunchServices& services);

}  // namespace kestrova::orchestrator
