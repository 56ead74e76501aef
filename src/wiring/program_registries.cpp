#include "wiring/program_registries.hpp"

#include "assistant/memory_supervisor.hpp"
#include "project_cards/log_cards.hpp"

namespace kestrova::wiring {

std::shared_ptr<project_cards::LogCards> program_log_cards() {
    static const auto cards = std::make_shared<project_cards::LogCards>();
    return cards;
}

std::shared_ptr<assistant::MemorySupervisor> program_memory_supervisor() {
    // Left at exit: destroying it would end the server with the program.
    static const auto* supervisor =
        new std::shared_ptr<assistant::MemorySupervisor>(std::make_shared<assistant::MemorySupervisor>());
    return *supervisor;
}

}  // namespace kestrova::wiring
