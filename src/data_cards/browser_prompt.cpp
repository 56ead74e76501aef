/*
 * Builds the text that tells an agent which browser cards it has and how to use them. It is a
 * short notice when the browser bridge is absent or no server name comes out of the links, and
 * otherwise the full instructions followed by one line per named server.
 */
#include "data_cards/browser_prompt.hpp"

#include "app/bridges/loopback_bridges.hpp"
#include "base/unicode_trim.hpp"
#include "data_cards/browser_servers.hpp"

namespace kestrova::data_cards {

namespace {

// Ends without a line break, because each card's line brings its own in front.
constexpr const char* kFullBlock =
    "NAVEGADOR\nVocê controla um navegador que o usuário acompanha ao vivo num card do Kestrova. Ele só abre quando "
    "você usa uma ferramenta dele (a primeira chamada leva alguns segundos); não o use sem a tarefa pedir. Use-o "
    "quando a tarefa pedir abrir, testar ou validar a interface: navegue, clique, preencha e confira o resultado. "
    "Quando a tarefa pedir para abrir um site, pesquisar ou usar “o navegador”, use sempre este navegador pelas "
    "ferramentas dele; nunca abra o navegador do sistema (Start-Process, start, explorer, xdg-open), que o usuário "
    "não acompanha no Kestrova. Prefira browser_snapshot a capturas de tela (gasta menos tokens) e não feche o "
    "navegador. O navegador é compartilhado com as outras instâncias ligadas ao card: a aba aberta pode estar onde "
    "outra delas parou (por exemplo, o erro que o testador encontrou). Ao receber uma correção ou continuar um "
    "teste, use browser_snapshot para ver esse estado antes de navegar.";

constexpr const char* kShortBlock =
    "NAVEGADOR\nUm card de navegador está ligado a você, mas o navegador não está aberto. Se a tarefa pedir "
    "testes no navegador, peça ao usuário para iniciá-lo no card.";

}  // namespace

std::string browser_prompt(const std::vector<records::BrowserLink>& browsers) {
    const auto servers = browser_card_server_names(browsers);
    // The full block sends the agent to the tools of the servers listed below it, so it is used
    // only when there is at least one to list.
    if (!app::loopback_bridge_browser() || servers.empty()) return kShortBlock;
    std::string block = kFullBlock;
    for (const auto& [name, card] : servers) {
        const std::string_view card_name = unicode_trim(card.name);
        // The server name tells apart two cards with the same name, or two with none. A blank name
        // becomes "sem nome", so the line still has a label.
        block += "\n- " + std::string(card_name.empty() ? "sem nome" : card_name) + " (ferramentas do servidor " +
                 name + ")";
        // The address and the description are optional: when blank after trimming, their " · "
        // separator is left out too.
        if (const auto url = unicode_trim(card.url); !url.empty()) block += " · página inicial " + std::string(url);
        if (const auto about = unicode_trim(card.description); !about.empty()) block += " · " + std::string(about);
    }
    return block;
}

}  // namespace kestrova::data_cards
