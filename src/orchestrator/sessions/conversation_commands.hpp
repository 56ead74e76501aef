#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"
#include "records/agent_events.hpp"

// Commands the user gives to the conversation an open session holds: answering
// what the agent (or one of its background workers) asked, compacting it,
// starting a new one, switching to an earlier one and listing them. Each
// returns the refusal sentence, or nothing once its line is on the adapter's
// channel.
namespace kestrova::orchestrator {

// Answers a pending approval or question on the session that raised it: a
// running worker of the instance that holds the request, else the instance's
// own. Sends "permission" with the input recorded for the request; that
// session is back to working unless other requests still wait. A request is
// answered once.
std::optional<std::string> permission_answer(CoordinatorLock& lock, const std::string& instance_id,
                                             const std::string& request_id, bool allow,
                                             const std::optional<records::PermissionAnswers>& answers);

// Sends "compact" to an idle open session, which then works on an automatic
// turn until the adapter reports its end.
std::optional<std::string> conversation_compact(CoordinatorLock& lock, const std::string& instance_id);

// Sends "reset" to an idle open session without background processes; the
// diffs the agent knew belong to the old conversation and are forgotten, even
// when the send fails.
std::optional<std::string> conversation_clear(CoordinatorLock& lock, const std::string& instance_id);

// Checked before the Coordinator is locked: a conversation id is 1 to 200 bytes.
std::optional<std::string> resume_id_refusal(const std::string& conversation_id);

// Sends "resume" as conversation_clear sends "reset".
std::optional<std::string> conversation_resume(CoordinatorLock& lock, const std::string& instance_id,
                                               const std::string& conversation_id);

// agent_sessions: first gathers, without the lock, a Claude Code instance's
// conversations held under its other account folders into the session's
// one, then sends "list_sessions"; the list comes back as a "sessions" event.
std::optional<std::string> conversations_list(Coordinator& coordinator, const std::string& instance_id);

}  // namespace kestrova::orchestrator
