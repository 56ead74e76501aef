#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// agent_worker: one task of an instance run beside its conversation, by a
// session of its own with the tool, model and effort the user chose.
namespace kestrova::orchestrator {

// Unfinished background workers one instance may have.
inline constexpr std::size_t kMaxWorkersPerInstance = 4;

struct WorkerRequest {
    std::string id;  // the parent instance
    std::string text;
    std::string tool;
    std::string model;
    std::string effort;
};

// "Claude Code", "Codex", "Cursor" or "OpenCode", then " · " and the model
// when there is one.
std::string worker_label(const std::string& tool, const std::string& model);

// "{parent}~bg~" and 8 lower-case hexadecimal digits of a fresh UUID.
std::string worker_id_new(const std::string& parent);

// The parent's configuration under the worker's id, name, tool, model and
// effort, a fresh conversation per task, and every card read directly.
records::AgentConfig worker_config(const records::AgentConfig& parent, const std::string& worker_id,
                                   const WorkerRequest& request);

// The whole command: checks, the clean-up of every finished worker, the
// record, the worker's session, then its task. Takes the lock itself.
std::optional<std::string> agent_worker(Coordinator& coordinator, const WorkerRequest& request);

// Announces the opened worker's task on the parent (bg_task, worker_task) and
// queues it on the worker's session. A task that cannot be queued ends the
// worker as failed, and its sentence is returned.
std::optional<std::string> worker_task_queue(CoordinatorLock& lock, const std::string& worker_id,
                                             const std::string& text);

}  // namespace kestrova::orchestrator
