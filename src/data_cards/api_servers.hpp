#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/api_links.hpp"

// Which API cards an agent gets a tool server for, the servers' names and
// the prompt block that lists them.
namespace kestrova::data_cards {

// An id of 1 to 128 ASCII letters, digits, "-" or "_".
bool api_card_id_valid(const std::string& id);

// A card with a usable base URL and id.
bool api_card_is_listed(const records::ApiLink& card);

// The card server handle of the name (card_servers.hpp); "api" when nothing
// is left.
std::string api_server_slug(const std::string& name);

// The trimmed name, or "api" when it is blank.
std::string api_card_display_name(const std::string& name);

// (server name, card) per listed card, in order: "kestrova-api-<slug>",
// numbered on repeats as every card server is.
std::vector<std::pair<std::string, records::ApiLink>> api_card_server_names(const std::vector<records::ApiLink>& cards);

// The agent's "APIs HTTP" block.
std::string apis_prompt(const std::vector<records::ApiLink>& cards);

}  // namespace kestrova::data_cards
