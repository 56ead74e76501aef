#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project_cards/log_cards.hpp"
#include "records/log_database_links.hpp"

// What tells an agent of its linked log cards: the tool-server names, the
// prompt block and, before each task, the new error lines.
namespace kestrova::project_cards {

// (server name, card) per followable card, in order; repeated names get "-2", "-3"...
std::vector<std::pair<std::string, records::LogLink>> log_card_server_names(const std::vector<records::LogLink>& cards);
std::string logs_prompt(const std::vector<records::LogLink>& cards);
// The error lines the instance's notifying cards received since its previous
// check; the first check of a card only records where it stands.
std::optional<std::string> log_new_errors_notice(LogCards& logs, const std::string& instance,
                                                 const std::vector<records::LogLink>& cards);

}  // namespace kestrova::project_cards
