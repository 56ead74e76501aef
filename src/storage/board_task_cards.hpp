#pragma once

#include <optional>
#include <string>

#include "storage/board_rules.hpp"

// A board card sent to an agent follows its task: taken and put in progress
// when the task is sent, moved on and commented when it ends. Both run inside
// the coordinator's lock and take the board store's within it.
namespace kestrova::storage {

class BoardStore;

// Nothing on success, else the message the sender shows.
std::optional<std::string> board_task_card_start(BoardStore* store, const std::string& workspace,
                                                 const std::string& card, const std::string& instance);

// Every failure is dropped: the task has ended either way.
void board_task_card_finish(BoardStore* store, const std::string& workspace, const std::string& card,
                            const std::string& instance, const std::string& name, const TaskCardOutcome& outcome);

}  // namespace kestrova::storage
