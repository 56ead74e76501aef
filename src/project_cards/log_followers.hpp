#pragma once

#include <optional>
#include <string>

#include "project_cards/log_cards.hpp"
#include "records/log_database_links.hpp"

// Starting and stopping what feeds a log card: a command run by /bin/sh in a
// process group of its own, or the file follower.
namespace kestrova::project_cards {

// Nothing, or the Portuguese reason. A running card is left as it is.
std::optional<std::string> log_card_start(LogCards& cards, const records::LogLink& card);
// Kills a command's whole tree or ends the file follower; "parado" when it ran.
void log_card_stop(const LogCards& cards, const std::string& id);
// Stops the card and drops its lines.
void log_card_remove(LogCards& cards, const std::string& id);
void log_cards_stop_all(LogCards& cards);

}  // namespace kestrova::project_cards
