/*
 * Turns an agent's linked Docker cards into tool server names and a Portuguese prompt block.
 * docker_card_server_names filters the cards and pairs each usable one with its server name;
 * docker_prompt builds its lines from those pairs, so the prompt names exactly the servers that
 * function yields. Nothing is stored between calls.
 */
#include "project_cards/docker_prompt.hpp"

#include "base/unicode_trim.hpp"
#include "project_cards/card_server_names.hpp"
#include "project_cards/docker_project.hpp"
#include "project_cards/log_cards.hpp"

namespace kestrova::project_cards {

namespace {

// The tool names here repeat the ones in kTools of docker_tools.cpp; renaming one there means
// changing this text too.
constexpr const char* kDockerHeader =
    "DOCKER (ligado pelo Kestrova)\n"
    "Use as ferramentas do servidor de cada card, nunca o docker pelo terminal: docker_status e docker_logs sempre; "
    "docker_subir, docker_parar, docker_reiniciar e docker_build só nos cards com controle liberado; docker_push pede "
    "confirmação ao usuário e usa o docker login da máquina. Para acompanhar logs ao vivo, peça ao usuário um card de "
    "log.";

}  // namespace

std::vector<std::pair<std::string, records::DockerLink>> docker_card_server_names(
    const std::vector<records::DockerLink>& cards) {
    // Filled in step with labels, so that names[i] below belongs to usable[i]; a card with an
    // invalid id or no folder enters neither.
    std::vector<records::DockerLink> usable;
    std::vector<std::string> labels;
    for (const auto& card : cards)
        if (log_card_id_is_valid(card.id) && docker_card_folder(card)) {
            usable.push_back(card);
            labels.push_back(docker_card_label(card));
        }
    const std::vector<std::string> names = card_server_names("kestrova-docker-", labels, "card");
    std::vector<std::pair<std::string, records::DockerLink>> named;
    for (std::size_t i = 0; i < usable.size(); ++i) named.emplace_back(names[i], std::move(usable[i]));
    return named;
}

std::string docker_prompt(const std::vector<records::DockerLink>& cards) {
    std::string block = kDockerHeader;
    for (const auto& [server, card] : docker_card_server_names(cards)) {
        // A compose file wins over the card's image; the image form is used just when
        // docker_compose_file finds none.
        const auto compose = docker_compose_file(card);
        const std::string what = compose ? "compose " + compose->string()
                                         : "imagem " + std::string(unicode_trim(card.image)) + " a partir de " +
                                               std::string(unicode_trim(card.cwd));
        block += "\n- " + docker_card_label(card) + ": " + what + " (" +
                 (card.write ? "controle liberado" : "somente status e logs") + ", servidor " + server + ")";
        const std::string_view about = unicode_trim(card.description);
        if (!about.empty()) block += " — " + std::string(about);
    }
    return block;
}

}  // namespace kestrova::project_cards
