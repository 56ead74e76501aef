#pragma once

#include <memory>

namespace kestrova::assistant {
class MemorySupervisor;
}

// What the program keeps for its whole run, made on first use.
namespace kestrova::wiring {

// The keeper of a memory server started without a user manager. Never ended,
// so that server outlives the program.
std::shared_ptr<assistant::MemorySupervisor> program_memory_supervisor();

}  // namespace kestrova::wiring
