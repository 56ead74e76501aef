/*
 * Describes the cards an agent reads through sub-agents, both to the agent and to the adapter that
 * starts their servers. names_of supplies the fixed words for a card's kind, and
 * subagent_card_about builds one description that serves the prompt block and each server's
 * "--about" argument, so both say the same. The prompt needs no bridge, while the server entries
 * do.
 */
#include "data_cards/consult_servers.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "app/bridges/bridge_handover.hpp"
#include "app/bridges/consult_bindings.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "app/scripts_dir.hpp"
#include "base/unicode_trim.hpp"

namespace kestrova::data_cards {

namespace {

using nlohmann::json;
using records::ConsultKind;

// The wording of one kind: the base of its server names, the tool passed to the script, and the
// label that opens the about text.
struct KindNames {
    const char* server;
    const char* tool;
    const char* word;
};

KindNames names_of(ConsultKind kind) {
    switch (kind) {
        case ConsultKind::database:
            return {"kestrova-banco", "consultar_banco", "Banco"};
        case ConsultKind::memory:
            return {"kestrova-memoria", "consultar_memoria", "Memória"};
        // Folder leaves the switch to share the final return, which also answers for a value
        // outside the enum. A new kind needs its own case, or it would be presented as files.
        case ConsultKind::folder:
            break;
    }
    return {"kestrova-arquivos", "consultar_arquivos", "Arquivos"};
}

constexpr const char* kPromptHead = "CARDS LIDOS POR SUB-AGENTES (ligados pelo Kestrova)\n";
// Starts with a line break because the last card line is added without one.
constexpr const char* kPromptTail =
    "\nVocê não acessa esses cards diretamente: use a ferramenta consultar_* do card. Ela roda outro agente, mais "
    "barato, que lê o card e devolve só a resposta. Consulte só quando a tarefa tiver relação com o card. Faça uma "
    "pergunta objetiva e completa por chamada (o sub-agente não lembra das anteriores), dizendo o que precisa de "
    "volta: trechos com caminho e linha, colunas, linhas de resultado, páginas. Não peça o conteúdo inteiro.";

}  // namespace

bool is_ai_tool(std::string_view tool) {
    constexpr std::array<std::string_view, 4> tools{"claude", "codex", "cursor", "opencode"};
    return std::ranges::find(tools, tool) != tools.end();
}

std::string subagent_label(const records::SubAgent& sub_agent) {
    std::string label = sub_agent.tool == "opencode" ? "OpenCode" : sub_agent.tool == "codex" ? "Codex" : "Claude";
    label += " · " + (sub_agent.model.empty() ? std::string("modelo padrão") : sub_agent.model);
    if (!sub_agent.effort.empty()) label += " · " + sub_agent.effort;
    return label;
}

std::string subagent_card_about(const records::SubAgentCard& card) {
    std::string about = std::string(names_of(card.kind).word) + ": " + card.title;
    // A detail of blanks only is treated as missing, so no dangling dash follows the title.
    const std::string description(unicode_trim(card.detail));
    if (!description.empty()) about += " — " + description;
    return about + " (lido por um sub-agente: " + subagent_label({card.tool, card.model, card.effort}) + ")";
}

std::string subagent_cards_prompt(const std::vector<records::SubAgentCard>& cards) {
    // Without cards the heading and instructions would stand around an empty list.
    if (cards.empty()) return "";
    std::string block = kPromptHead;
    // The break goes before each card but the first: two cards give "- A", a line break, then "-
    // B".
    for (std::size_t i = 0; i < cards.size(); ++i) block += (i ? "\n- " : "- ") + subagent_card_about(cards[i]);
    return block + kPromptTail;
}

std::vector<std::pair<json, json>> consult_mcp_server_entry(const std::string& instance,
                                                            const std::vector<records::SubAgentCard>& cards) {
    std::vector<std::pair<json, json>> servers;
    if (cards.empty()) return servers;
    const app::BridgeEndpoint* bridge = app::loopback_bridge_consult();
    if (!bridge) return servers;
    std::string script = (app::scripts_dir() / "scripts" / "consult-mcp.mjs").string();
    std::replace(script.begin(), script.end(), '\\', '/');
    // Taken once, as every server of this call talks to the same bridge.
    const app::BridgeHandover handover = app::bridge_handover(*bridge);
    std::map<ConsultKind, int> seen;
    for (const auto& card : cards) {
        const KindNames names = names_of(card.kind);
        // The count is per kind and starts at zero on first use: database, folder, database gives
        // kestrova-banco, kestrova-arquivos and kestrova-banco-2. Reordering cards of one kind
        // therefore swaps their names.
        const int n = ++seen[card.kind];
        const std::string name = n == 1 ? names.server : std::string(names.server) + "-" + std::to_string(n);
        json args = {script};
        for (const auto& arg : handover.args) args.push_back(arg);
        for (const auto& arg : {std::string("--agent"), instance, std::string("--card"), card.id, std::string("--tool"),
                                std::string(names.tool), std::string("--about"), subagent_card_about(card)})
            args.push_back(arg);
        // The binding's kind is the fixed word "consult" whatever the card's own kind, so within
        // an instance only the card id tells these bindings apart.
        const std::string token = app::consult_bindings().token_for({instance, "consult", card.id});
        json definition = {{"args", std::move(args)},
                           {"command", "node"},
                           {"env", {{app::kBridgeTokenVariable, token}}},
                           {"name", name},
                           {"timeout", kConsultServerTimeoutSeconds}};
        servers.emplace_back(std::move(definition), json{{"id", card.id}, {"servers", json::array({name})}});
    }
    return servers;
}

}  // namespace kestrova::data_cards
