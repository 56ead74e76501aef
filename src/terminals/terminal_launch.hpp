#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "terminals/launch_services.hpp"
#include "terminals/terminal_event.hpp"
#include "terminals/terminal_request.hpp"
#include "terminals/terminals.hpp"

namespace kestrova::terminals {

// The program, arguments, environment and working folder of one terminal:
// an agent tool ("claude", "codex", "opencode", "cursor") or a shell ("shell":
// bash, the default, or zsh). `resume` is the conversation to continue.
// Throws TerminalFailure with the first check that fails.
platform::ProcessSpec terminal_invocation(const TerminalRequest& request, const std::optional<std::string>& resume,
                                          const LaunchServices& services);

// Builds the invocation and spawns it. Throws TerminalFailure; on failure
// nothing runs and nothing is recorded.
void terminal_start(const std::shared_ptr<Terminals>& terminals, const LaunchServices& services,
                    const TerminalRequest& request, const std::optional<std::string>& resume, std::uint16_t cols,
                    std::uint16_t rows, std::shared_ptr<TerminalSink> sink);

}  // namespace kestrova::terminals
