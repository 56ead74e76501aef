#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_capture.hpp"
#include "records/accounts.hpp"

// Claude Code or Codex CLI asked once, non-interactively, for the commit plan:
// the prompt on standard input, the tool's own configuration and login (else
// a saved account's), no session kept, at most five minutes.
namespace kestrova::git {

struct CliOutput {
    std::string stdout_text;
    bool success = false;
    std::string stderr_text;
};

struct AiCliRun {
    std::string model;
    std::string root;
    std::string prompt;
    // The tool's saved accounts: one with a login stands in for the tool's
    // own login when that is missing.
    std::vector<records::PoolAccount> accounts;
    std::chrono::milliseconds deadline = std::chrono::minutes(5);
    platform::RunCancel* cancel = nullptr;
};

// The answer text of "codex" or "claude", whose program is the one tool
// lookup's; throws GitError, app::ToolMissing.
std::string ai_cli_answer(const std::string& tool, const AiCliRun& run);

// Runs the child with the prompt on its input; past the deadline, or once
// `cancel` is cancelled, its whole process tree is killed. Throws GitError.
CliOutput run_ai_cli(platform::ProcessSpec launch, const std::string& prompt, std::chrono::milliseconds deadline,
                     platform::RunCancel* cancel = nullptr);

// A short reason out of a tool's output: its first "ERROR" line (the message of
// a JSON error on it), else its first line; at most 400 characters.
std::string ai_error_detail(std::string_view text);

}  // namespace kestrova::git
