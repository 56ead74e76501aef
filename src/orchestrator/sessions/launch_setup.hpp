#pragma once

#include <nlohmann/json.hpp>

#include "records/graph.hpp"

namespace kestrova::terminals {
class LaunchServices;
}

// The init message: the first line an adapter reads, everything its agent is
// started with.
namespace kestrova::orchestrator {

using terminals::LaunchServices;

// Whom the init message starts: an instance's agent, or a consulting
// sub-agent, whose database block names the clients as its policy lets them
// run.
enum class SetupFor { agent, consultant };

// Builds the init message for an instance. Never fails: an optional part that
// cannot be built is left out. An isolated launch is a bare agent: no cards,
// no memory, no extra folders, no tools and a spending cap. Members come out
// in byte order of their keys. Takes no lock.
nlohmann::json agent_launch_setup(const records::AgentConfig& config, bool isolated, const LaunchServices& services,
                                  SetupFor setup_for = SetupFor::agent);

}  // namespace kestrova::orchestrator
