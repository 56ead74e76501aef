#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// A completed flow written to the workspace memory by an agent allowed to
// write there. With the Coordinator locked.
namespace kestrova::orchestrator {

// The instance that records the developer's flows: the developer itself when
// its memory card may write, else the first agent of its workspace whose card
// may; nothing when there is none.
const records::AgentConfig* memory_recorder_choose(const CoordinatorState& state, const std::string& developer);

// Queues the memory-record task on the recorder and says so; nothing happens
// without a recorder. `review` and `tests` may be empty.
void flow_memory_record(CoordinatorLock& lock, const std::string& developer, const FlowTask& task,
                        const std::string& report, const std::string& review, const std::string& tests);

}  // namespace kestrova::orchestrator
