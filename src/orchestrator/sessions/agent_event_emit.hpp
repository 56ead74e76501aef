#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "orchestrator/coordinator/coordinator.hpp"

// The one way an agent event is produced: stamped, kept in the history unless
// transient, and handed to the page once the Coordinator's lock is released,
// in the order the flows made them. A background worker's events go to
// worker_event_forward instead.
namespace kestrova::orchestrator {

// The history keeps this many events.
inline constexpr std::size_t kHistoryLimit = 160;
// A kept event's "text" is cut to this many bytes; the page gets it whole.
inline constexpr std::size_t kHistoryTextLimit = 24'000;

void agent_event_emit(CoordinatorLock& lock, std::string_view kind, const std::string& instance_id,
                      const std::optional<std::string>& link_id, nlohmann::json payload);

// The same without a link, for a caller that does not hold the lock: takes it
// for this one event; nothing when the Coordinator is poisoned.
void agent_event_emit(Coordinator& coordinator, std::string_view kind, const std::string& instance_id,
                      nlohmann::json payload);

// Sets the session's state when there is one and always emits "state".
void agent_state_set(CoordinatorLock& lock, const std::string& instance_id, records::AgentState state);

}  // namespace kestrova::orchestrator
