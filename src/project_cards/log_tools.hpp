#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/bridges/card_tool_reply.hpp"
#include "project_cards/log_cards.hpp"

// The agents' log tools (log_ler, log_buscar, log_aguardar), answered from a
// linked card's buffer in texts sized for an agent's context.
namespace kestrova::project_cards {

// One tool call of `instance` on its linked log card `card`. May block: a
// stopped file card is started and given half a second, log_aguardar waits
// up to its limit.
app::CardToolReply log_card_tool(LogCards& cards, const app::AgentConfigLookup& configs, const std::string& instance,
                                 const std::string& card, const std::string& tool, const nlohmann::json& args);

// A count argument: a non-negative integer as given, another number rounded
// toward zero (negatives 0), then bounded to [1, max]; `fallback` when
// absent or not a number.
std::uint64_t log_tool_count(const nlohmann::json& args, const char* key, std::uint64_t fallback, std::uint64_t max);

}  // namespace kestrova::project_cards
