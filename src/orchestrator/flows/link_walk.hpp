#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// The finished task handed on along the instance's outgoing links: audits
// first, each link once per root. With the Coordinator locked.
namespace kestrova::orchestrator {

// Walks the instance's enabled, automated outgoing links in configuration
// order; refusals and limits become events, the walk always goes on.
void outgoing_link_walk(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                        const std::string& reply, const std::string& diff);

}  // namespace kestrova::orchestrator
