#pragma once

#include <functional>
#include <string>

#include "app/app_handle.hpp"
#include "base/thread_group.hpp"
#include "project_cards/log_cards.hpp"

// Sends what the log cards received, one "kestrova-log" event per changed
// card every 250 ms.
namespace kestrova::project_cards {

// Starts the pump over the cards on a thread of `owner`; it keeps the handle
// until `owner` stops, then sends one last round (what the exit stopped) and
// ends. Throws std::system_error when the thread cannot start.
void log_cards_init(const app::AppHandle& app, std::shared_ptr<const LogCards> cards, ThreadGroup owner);

// One round of the pump: each changed card's payload {card, lines (the
// newest kLogKeptLines at most), running} as JSON text to `emit`. Used by the pump thread.
void log_event_round(const LogCards& cards, const std::function<void(std::string)>& emit);

}  // namespace kestrova::project_cards
