#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator.hpp"
#include "records/agent_events.hpp"

// Commands the user gives to the conversation an open session holds: answering
// what the agent asked, and switching to an earlier conversation. Each returns
// the refusal sentence, or nothing once its line is on the adapter's channel.
namespace kestrova::orchestrator {

// Answers a pending approval or question: sends "permission" with the input
// recorded for the request, then the session is back to working unless other
// requests still wait. A request is answered once.
std::optional<std::string> permission_answer(CoordinatorLock& lock, const std::string& instance_id,
                                             const std::string& request_id, bool allow,
                                             const std::optional<records::PermissionAnswers>& answers);

// Checked before the Coordinator is locked: a conversation id is 1 to 200 bytes.
std::optional<std::string> resume_id_refusal(const std::string& conversation_id);

// Sends "resume" to an idle open session; the diffs the agent knew belong to
// the old conversation and are forgotten, even when the send fails.
std::optional<std::string> conversation_resume(CoordinatorLock& lock, const std::string& instance_id,
                                               const std::string& conversation_id);

}  // namespace kestrova::orchestrator
