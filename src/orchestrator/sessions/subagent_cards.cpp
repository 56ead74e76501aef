/*
 * Separates the linked cards an agent reads itself from those a sub-agent reads for it.
 * subagent_usable decides for both directions: one function moves matching cards out of the
 * configuration as sub-agent cards, the other copies the database cards that do not match.
 */
#include "orchestrator/sessions/subagent_cards.hpp"

#include <algorithm>

#include "data_cards/consult_servers.hpp"

namespace kestrova::orchestrator {

namespace {

records::SubAgentCard card_of(std::string id, std::string title, std::string detail, const records::SubAgent& sub_agent,
                              ConsultKind kind) {
    return {std::move(id), std::move(title), std::move(detail), sub_agent.tool, sub_agent.model, sub_agent.effort,
            kind};
}

std::string database_title(const records::DatabaseLink& card) {
    // Alias vendas, read-only and in production, gives "vendas" (somente leitura · PRODUÇÃO).
    std::string title = "\"" + card.alias + "\" (";
    title += card.write ? "leitura e escrita" : "somente leitura";
    if (card.production) title += " · PRODUÇÃO";
    return title + ")";
}

// Moves the cards that `make` turns into a sub-agent card to `out`; keeps the others in order.
template <class Card, class Make>
void take_cards(std::vector<Card>& cards, std::vector<records::SubAgentCard>& out, Make make) {
    // Cards to keep move to the front and both groups hold their order. If A and C have ids and
    // usable sub-agents and B has none, A, B, C becomes B, A, C with `kept` at A: A and C go to
    // `out`, and B stays.
    auto kept = std::stable_partition(cards.begin(), cards.end(), [](const Card& card) {
        return card.id.empty() || !subagent_usable(card.sub_agent);
    });
    for (auto it = kept; it != cards.end(); ++it) out.push_back(make(*it));
    cards.erase(kept, cards.end());
}

}  // namespace

bool subagent_usable(const std::optional<records::SubAgent>& sub_agent) {
    return sub_agent && data_cards::is_ai_tool(sub_agent->tool);
}

std::vector<records::DatabaseLink> direct_database_cards(const std::vector<records::DatabaseLink>& cards) {
    std::vector<records::DatabaseLink> direct;
    std::ranges::copy_if(cards, std::back_inserter(direct),
                         [](const records::DatabaseLink& card) { return !subagent_usable(card.sub_agent); });
    return direct;
}

std::vector<records::SubAgentCard> subagent_cards_take(records::AgentConfig& config) {
    std::vector<records::SubAgentCard> cards;
    if (config.memory && subagent_usable(config.memory->sub_agent)) {
        const auto& memory = *config.memory;
        const char* access = memory.access == records::Access::write ? "leitura e escrita" : "leitura";
        cards.push_back(card_of("memory", memory.workspace + "/" + memory.project, std::string("acesso de ") + access,
                                *memory.sub_agent, ConsultKind::memory));
        // Must come after the card is built, since `memory` refers to the value this destroys.
        config.memory.reset();
    }
    take_cards(config.folders, cards, [](const records::FolderLink& card) {
        return card_of(card.id, card.path, card.description, *card.sub_agent, ConsultKind::folder);
    });
    take_cards(config.databases, cards, [](const records::DatabaseLink& card) {
        return card_of(card.id, database_title(card), card.description, *card.sub_agent, ConsultKind::database);
    });
    return cards;
}

}  // namespace kestrova::orchestrator
