#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "app/bridges/card_tool_reply.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "records/subagent_card.hpp"

// A folder, database or memory card read for an agent by a cheaper
// sub-agent: one question, one fresh sub-agent session of its tool's adapter
// under the read-only policy, one answer.
namespace kestrova::orchestrator {

struct PreparedSubagent {
    records::AgentConfig config;
    records::ConsultKind kind = records::ConsultKind::folder;
};

// The sub-agent's configuration for the instance's card ("memory" names the
// memory card), or the reason there is none. Takes the Coordinator's lock
// itself; a null coordinator is "Coordenador indisponível.".
std::variant<PreparedSubagent, std::string> prepare_consult_subagent(const std::shared_ptr<Coordinator>& coordinator,
                                                                     const std::string& instance_id,
                                                                     const std::string& card_id);

struct ConsultTiming {
    // From the init line to the sub-agent's final event.
    std::chrono::milliseconds deadline{600'000};
};

// Asks the card's sub-agent the (trimmed, not empty) question and reports
// the consultation to the instance's events. Blocks for the whole
// consultation; consultations of one card by one instance run one at a time,
// since they share the sub-agent's folder of client files.
app::CardToolReply consult_subagent(const std::shared_ptr<Coordinator>& coordinator, const std::string& instance_id,
                                    const std::string& card_id, const std::string& question, ConsultTiming timing = {});

}  // namespace kestrova::orchestrator
