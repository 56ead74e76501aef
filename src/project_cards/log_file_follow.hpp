#pragma once

#include <string>

#include "project_cards/log_cards.hpp"

namespace kestrova::project_cards {

// The thread body of a file card: reads what is added to the file at `path`
// (its last 64 KiB at the start), round after round, until the flag is set.
void log_file_follow(std::string path, LogCard card, StopFlag stop);

}  // namespace kestrova::project_cards
