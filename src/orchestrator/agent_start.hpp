#pragma once

#include <string>
#include <string_view>

#include "orchestrator/coordinator/coordinator.hpp"
#include "terminals/terminals.hpp"

// agent_start: an instance's coordinated session, which its interactive
// terminal excludes.
namespace kestrova::orchestrator {

inline constexpr std::string_view kTerminalOpen =
    "Encerre o terminal interativo desta instância antes de abrir a sessão coordenada.";

// Refused while the instance runs interactively or a terminal of it is being
// launched; then the PDF text of its reference folders is brought up to date,
// its isolated folder made when it asks for one, and its session opened. No
// two locks are ever held together: the start is marked under way in the
// Coordinator before the terminal table is looked at, and a terminal launch
// claims its table entry before it looks at the Coordinator, so of two
// launches at one moment at least one sees the other (and the start waits
// for the terminal's outcome). Throws UserError.
void agent_start(Coordinator& coordinator, terminals::Terminals* terminals, const std::string& id);

}  // namespace kestrova::orchestrator
