#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/card_links.hpp"

// What tells an agent of its linked code cards: one tool server per usable
// card and the code block of its prompt.
namespace kestrova::project_cards {

// The card's trimmed name; else the last component of its trimmed path;
// else "Código".
std::string code_card_display_name(const records::CodeLink& card);

// (server name, card) for each card with an id whose trimmed path is a folder.
std::vector<std::pair<std::string, records::CodeLink>> code_card_server_names(
    const std::vector<records::CodeLink>& cards);

std::string code_prompt(const std::vector<records::CodeLink>& cards);

}  // namespace kestrova::project_cards
