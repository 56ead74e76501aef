#pragma once

#include <memory>

namespace kestrova::project_cards {
class LogCards;
}
namespace kestrova::assistant {
class MemorySupervisor;
}

// What the program keeps for its whole run, made on first use.
namespace kestrova::wiring {

// The log cards: their commands, event pump, agents' tools, new-error notices
// and the exit clean-up share them.
std::shared_ptr<project_cards::LogCards> program_log_cards();

// The keeper of a memory server started without a user manager. Never ended,
// so that server outlives the program.
std::shared_ptr<assistant::MemorySupervisor> program_memory_supervisor();

}  // namespace kestrova::wiring
