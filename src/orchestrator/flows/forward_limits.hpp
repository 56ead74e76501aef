#pragma once

#include <string>
#include <string_view>

#include "orchestrator/coordinator/coordinator.hpp"

// Every hand-over of work from one agent to another, bounded so that agents
// cannot pass work to each other for ever. With the Coordinator locked.
namespace kestrova::orchestrator {

inline constexpr std::uint8_t kMaxForwardsPerRoot = 24;
inline constexpr std::uint8_t kMaxAutomaticSteps = 8;

// Queues the task on the target under a new id and reports it as "delivery";
// a limit or a refused queue is reported instead and the task dropped.
// Whether the task was queued.
bool forward_task_with_limits(CoordinatorLock& lock, const std::string& target, const records::LinkConfig& link,
                              FlowTask task, std::string_view stage);

// The digest of the diff for the target, against the diff it last received
// for the root; remembered for the next round when the target has a session.
std::string deliver_round_diff(CoordinatorState& state, const std::string& target, const std::string& root_id,
                               const std::string& diff);

}  // namespace kestrova::orchestrator
