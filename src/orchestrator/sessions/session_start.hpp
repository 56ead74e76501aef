#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// Opening an instance's coordinated session: its adapter process, the init
// message first on its command channel, the session record and its three
// stream threads.
namespace kestrova::orchestrator {

// agent_start's opening: the configured instance must use one of the four
// tools. The failure sentence otherwise.
std::optional<std::string> agent_start_session(Coordinator& coordinator, const std::string& instance_id, bool isolated);
// The same under a lock the caller holds.
std::optional<std::string> agent_start_session_locked(CoordinatorLock& lock, const std::string& instance_id,
                                                      bool isolated);

// Opens with a copy of the configuration: refuses a session that is still
// open, closes and replaces a stopped or failed one, and picks the account
// folder (the fixed account, else one of the pool).
std::optional<std::string> open_coordinated_session(CoordinatorLock& lock, const std::string& instance_id,
                                                    const records::AgentConfig& config, bool isolated);

// Starts the adapter under the held lock and records the session (a record
// of the same id is dropped). The init message is built before the process
// starts, so a failed setup leaves no process behind. `resume` continues an
// earlier conversation. Nothing changes on failure.
std::optional<std::string> spawn_adapter_session(CoordinatorLock& lock, const std::string& instance_id,
                                                 const records::AgentConfig& config, bool isolated,
                                                 const std::string& account, const std::optional<std::string>& resume);

// The folder and baseline tree recorded with the instance's current task.
std::optional<FolderBaseline> task_start_baseline(CoordinatorState& state, const std::string& instance_id);

// Whether the result of the adapter's current task needs its folder diff: the
// instance hands its work on over an enabled automated link.
bool round_diff_wanted(CoordinatorState& state, const std::string& instance_id, const std::string& token);

}  // namespace kestrova::orchestrator
