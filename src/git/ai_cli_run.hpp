#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/process_capture.hpp"

// Claude Code or Codex CLI asked once, non-interactively, for the commit plan:
// the prompt on standard input, the tool's own configuration and login, no
// session kept, at most five minutes.
namespace kestrova::git {

struct CliOutput {
    std::string stdout_text;
    bool success = false;
    std::string stderr_text;
};

// The answer text of "codex" or "claude", whose program is the one tool
// lookup's; throws GitError, app::ToolMissing.
std::string ai_cli_answer(const std::string& tool, const std::string& model, const std::string& root,
                          const std::string& prompt, std::chrono::milliseconds deadline = std::chrono::minutes(5),
                          platform::RunCancel* cancel = nullptr);

// Runs the child with the prompt on its input; past the deadline, or once
// `cancel` is cancelled, its whole process tree is killed. Throws GitError.
CliOutput run_ai_cli(platform::ProcessSpec launch, const std::string& prompt, std::chrono::milliseconds deadline,
                     platform::RunCancel* cancel = nullptr);

// A short reason out of a tool's output: its first "ERROR" line (the message of
// a JSON error on it), else its first line; at most 400 characters.
std::string ai_error_detail(std::string_view text);

}  // namespace kestrova::git
