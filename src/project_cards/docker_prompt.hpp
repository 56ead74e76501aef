#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/card_links.hpp"

// What tells an agent of its linked Docker cards: one tool server per usable
// card and the Docker block of its prompt.
namespace kestrova::project_cards {

std::vector<std::pair<std::string, records::DockerLink>> docker_card_server_names(
    const std::vector<records::DockerLink>& cards);
std::string docker_prompt(const std::vector<records::DockerLink>& cards);

}  // namespace kestrova::project_cards
