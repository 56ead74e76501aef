#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// One second chance for a reply that lacks the outcome marker its flow needs:
// the same task again, quoting the reply and naming the expected markers.
// With the Coordinator locked.
namespace kestrova::orchestrator {

enum class RecoveryMode { delivery, review_verdict, test_result };

// Whether a recovery copy of the task was queued on the instance; never for
// a task that already was one.
bool protocol_recovery(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                       const std::string& reply, RecoveryMode mode);

}  // namespace kestrova::orchestrator
