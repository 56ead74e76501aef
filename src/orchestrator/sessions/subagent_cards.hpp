#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/graph.hpp"
#include "records/subagent_card.hpp"

// Linked cards that an agent reads through a cheaper sub-agent instead of
// reading them itself.
namespace kestrova::orchestrator {

using records::ConsultKind;

// Whether the card names a sub-agent of one of the four tools, spelled exactly.
bool subagent_usable(const std::optional<records::SubAgent>& sub_agent);

// The database cards the agent reads itself, in order: those without a usable
// sub-agent. Their client files sit in the instance's database folder.
std::vector<records::DatabaseLink> direct_database_cards(const std::vector<records::DatabaseLink>& cards);

// Takes the memory card, then the folder cards, then the database cards that
// have a usable sub-agent (folder and database cards also need an id) out of
// the configuration, in that order; what stays is read by the agent itself.
std::vector<records::SubAgentCard> subagent_cards_take(records::AgentConfig& config);

}  // namespace kestrova::orchestrator
