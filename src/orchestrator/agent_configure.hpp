#pragma once

#include <optional>
#include <string>

#include "records/graph.hpp"

// agent_configure: the whole graph checked, then installed in one hold of the
// Coordinator lock, with the running work brought in line with it.
namespace kestrova::orchestrator {

class Coordinator;
struct ReviewGroup;

inline constexpr std::size_t kMaxGraphAgents = 100;
inline constexpr std::size_t kMaxGraphLinks = 200;

// The refusal sentence of the first failed check; nothing changes then.
std::optional<std::string> graph_check(const records::Graph& graph);

// Whether an open joint round still holds under the new graph: the same
// review links from its developer, unchanged, its test links still forward
// links, and its developer and testers still configured.
bool review_group_matches(const ReviewGroup& group, const records::Graph& graph);

std::optional<std::string> agent_configure(Coordinator& coordinator, records::Graph graph);

}  // namespace kestrova::orchestrator
