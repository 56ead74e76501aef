#pragma once

#include <string>
#include <vector>

#include "records/card_links.hpp"

namespace kestrova::data_cards {

// The block that tells an agent about its browser cards: none of them runs a
// browser the agent could drive, so it asks the user to start one.
std::string browser_prompt(const std::vector<records::BrowserLink>& browsers);

}  // namespace kestrova::data_cards
