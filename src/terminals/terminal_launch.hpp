#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "terminals/launch_services.hpp"
#include "terminals/terminal_account_rotate.hpp"
#include "terminals/terminal_event.hpp"
#include "terminals/terminal_request.hpp"
#include "terminals/terminals.hpp"

namespace kestrova::terminals {

// Whether the terminal can move to another account: Claude Code or Codex on
// an account, with a pool of two or more.
bool terminal_can_rotate(const TerminalRequest& request);

// The program, arguments, environment and working folder of one terminal:
// an agent tool ("claude", "codex", "opencode", "cursor") or a shell ("shell":
// bash, the default, or zsh). `resume` is the conversation to continue; a
// Claude Code terminal that can move to another account and resumes nothing
// starts its conversation under `session_id`.
// Throws TerminalFailure with the first check that fails.
platform::ProcessSpec terminal_invocation(const TerminalRequest& request, const std::optional<std::string>& resume,
                                          const std::optional<std::string>& session_id, const LaunchServices& services);

// Builds the invocation and spawns it; a terminal that can move to another
// account watches its output for the need to (`pause` stands in for the wait
// after finding no other account). Throws TerminalFailure or UserError; on
// failure nothing runs and nothing is recorded.
void terminal_start(const std::shared_ptr<Terminals>& terminals, std::shared_ptr<const LaunchServices> services,
                    const TerminalRequest& request, const std::optional<std::string>& resume, std::uint16_t cols,
                    std::uint16_t rows, std::shared_ptr<TerminalSink> sink, RotationPause pause = {});

}  // namespace kestrova::terminals
