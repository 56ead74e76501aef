#include "data_cards/browser_prompt.hpp"

namespace kestrova::data_cards {

std::string browser_prompt(const std::vector<records::BrowserLink>&) {
    return "NAVEGADOR\nUm card de navegador está ligado a você, mas o navegador não está aberto. Se a tarefa pedir "
           "testes no navegador, peça ao usuário para iniciá-lo no card.";
}

}  // namespace kestrova::data_cards
