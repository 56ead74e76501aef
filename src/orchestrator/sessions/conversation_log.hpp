#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// Each instance's own events since its session was opened, so that a page
// that loads again shows the conversation and the session's state as they
// were. The history keeps too few events, and none of the streamed ones.
namespace kestrova::orchestrator {

// A long session forgets its oldest events beyond this many; streamed text
// is joined into one event per answer, so this stands for hundreds of turns.
inline constexpr std::size_t kConversationEventLimit = 4'000;
// And beyond this many bytes of payloads: tool results and diffs are large.
inline constexpr std::size_t kConversationByteLimit = 8 * 1024 * 1024;

// Keeps the event in its instance's log, unless it is one the page rebuilds
// nothing from.
void conversation_log_keep(CoordinatorState& state, const records::AgentEvent& event);

// A session opened anew starts an empty log.
void conversation_log_start(CoordinatorState& state, const std::string& instance_id);

// The logs of instances the configured graph (state.agents) no longer holds
// go with them; those of the instances it holds stay for the next reload.
void conversation_logs_of_configured_only(CoordinatorState& state);

// The conversation starts over (the session's state goes on): what is kept so
// far still tells the state, no longer the conversation.
void conversation_log_cleared(CoordinatorState& state, const std::string& instance_id);

// The agent_conversation result: {"events": [...], "conversationFrom": n,
// "through": t}, oldest first; the conversation is made of the events from
// index n on, and holds what every event numbered up to t did (the lock's
// announced()): a live event numbered after t is not in it, whenever it
// reaches the page.
std::string conversation_log_write_json(const CoordinatorState& state, const std::string& instance_id,
                                        std::uint64_t through);

}  // namespace kestrova::orchestrator
