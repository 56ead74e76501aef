#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/card_links.hpp"
#include "records/subagent_card.hpp"

// The consultation servers (scripts/consult-mcp.mjs) of the cards an agent
// reads through sub-agents: their entries, the cards' about texts and the
// prompt block that tells the agent how to ask.
namespace kestrova::data_cards {

// The agent's call waits this long for an answer, a little beyond the
// consultation's own 600 s, which only start after the sub-agent is prepared
// and started, so the consultation's own time-out text reaches the agent.
inline constexpr int kConsultServerTimeoutSeconds = 630;

// Exactly "claude", "codex", "cursor" or "opencode".
bool is_ai_tool(std::string_view tool);

// "Claude · modelo padrão", "Codex · gpt-5 · high", …
std::string subagent_label(const records::SubAgent& sub_agent);

// "<Arquivos|Banco|Memória>: <title>[ — <description>] (lido por um sub-agente: <label>)".
std::string subagent_card_about(const records::SubAgentCard& card);

// The block for the agent's instructions; empty for no card.
std::string subagent_cards_prompt(const std::vector<records::SubAgentCard>& cards);

// (definition {args, command, env, name, timeout}, card entry {id, servers:
// [name]}), one server per card, in card order, named "kestrova-arquivos",
// "kestrova-banco" or "kestrova-memoria" with "-2", "-3", … for further cards
// of a kind. Each server's token stands for (instance, "consult", card) and
// travels in its env only. Empty without the consult bridge.
std::vector<std::pair<nlohmann::json, nlohmann::json>> consult_mcp_server_entry(
    const std::string& instance, const std::vector<records::SubAgentCard>& cards);

}  // namespace kestrova::data_cards
