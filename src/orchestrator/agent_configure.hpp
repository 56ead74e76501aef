#pragma once

#include <optional>
#include <string>

#include "records/graph.hpp"

// agent_configure: the whole graph checked, then installed in one hold of the
// Coordinator lock, with the running work brought in line with it.
namespace kestrova::orchestrator {

class Coordinator;

inline constexpr std::size_t kMaxGraphAgents = 100;
inline constexpr std::size_t kMaxGraphLinks = 200;

// The refusal sentence of the first failed check; nothing changes then.
std::optional<std::string> graph_check(const records::Graph& graph);

std::optional<std::string> agent_configure(Coordinator& coordinator, records::Graph graph);

}  // namespace kestrova::orchestrator
