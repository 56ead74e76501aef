#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// The testers' conclusions on an approved round: the flow completes when all
// pass, and failures go back to the developer at most twice. With the
// Coordinator locked.
namespace kestrova::orchestrator {

// Records one tester's reply to its test task; replies of an instance that is
// not (or no longer) a tester of the group, and second replies, are dropped.
void test_result_receive(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                         const std::string& group_id, const std::string& reply);

}  // namespace kestrova::orchestrator
