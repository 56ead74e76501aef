#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// An instance's waiting tasks and the pump that feeds its adapter one task
// at a time. With the Coordinator locked.
namespace kestrova::orchestrator {

// Waiting tasks per instance; corrections of a joint round go to the front.
inline constexpr std::size_t kMaxQueuedTasks = 8;
// What the sending step may still put around a queued task's text: the
// developer's delivery contract and the notes on changed cards.
inline constexpr std::size_t kSendStepReserve = 16'384;

// A task with fresh task and root ids.
FlowTask task_new(const std::string& text);

// Why the instance takes no task now: no open session, a stopped or failed
// one, or a full queue; nothing when it takes one.
std::optional<std::string> task_enqueue_refusal(const CoordinatorState& state, const std::string& instance_id);

// Queues the task and pumps; the refusal sentence otherwise (the task is dropped).
std::optional<std::string> task_enqueue(CoordinatorLock& lock, const std::string& instance_id, FlowTask task);

// Sends the next task when the session is ready and idle: brings the adapter
// up to date with its configuration, then "send", and makes it the current task.
void session_pump(CoordinatorLock& lock, const std::string& instance_id);

// A Desenvolvedor with an enabled forward link to a Testador.
bool forwards_to_tester(const CoordinatorState& state, const std::string& instance_id);

// Whether the task's reply must open with a delivery marker, so its prompt
// carries the developer's delivery contract.
bool developer_contract_wanted(const CoordinatorState& state, const std::string& instance_id, const FlowTask& task);

}  // namespace kestrova::orchestrator
