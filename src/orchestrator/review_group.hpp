#pragma once

#include <string>
#include <vector>

#include "orchestrator/flow_task.hpp"
#include "records/graph.hpp"

// One open joint review or test round of a developer's work, kept in the
// Coordinator's groups under its group id.
namespace kestrova::orchestrator {

struct ReviewGroup {
    std::string developer;                   // the instance whose work is reviewed
    std::vector<records::LinkConfig> links;  // one reviewer per link: its target
    FlowTask task;                           // the developer's task under review; its root is the flow's
    std::vector<std::string> testers;        // empty until the tests are released
};

}  // namespace kestrova::orchestrator
