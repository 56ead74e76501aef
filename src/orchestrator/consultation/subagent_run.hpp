#pragma once

#include <memory>
#include <string>
#include <variant>

#include "data_cards/subagent_policy.hpp"
#include "orchestrator/consultation/consult_subagent.hpp"

// One run of a consulting sub-agent: its adapter started with the card alone,
// the question sent on "ready", every approval judged by the read-only
// policy, and the first final event read, within the deadline.
namespace kestrova::orchestrator {

struct SubagentAnswer {
    std::string text;
    std::string usage;  // " · <n> tokens", or empty
};

// The answer, or the error text. Nothing of the run is left behind: the
// adapter is closed and ended whatever the outcome.
std::variant<SubagentAnswer, std::string> subagent_run(Coordinator& coordinator, const PreparedSubagent& prepared,
                                                       const std::string& question, const std::string& instance_id,
                                                       ConsultTiming timing);

// The sub-agent's policy: its folders, its database files and clients.
data_cards::SubagentPolicy subagent_policy_build(const PreparedSubagent& prepared, const LaunchServices& services);

}  // namespace kestrova::orchestrator
