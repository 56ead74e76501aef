#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

// Claude Code or Codex CLI asked once, non-interactively, for the commit plan:
// the prompt on standard input, the tool's own configuration and login, no
// session kept, at most five minutes.
namespace kestrova::git {

struct CliOutput {
    std::string stdout_text;
    bool success = false;
    std::string stderr_text;
};

// The tool's program as the agent sessions find it (a path or the bare name).
using ToolProgramFinder = std::function<std::string(std::string_view tool)>;

struct AiCliSetup {
    ToolProgramFinder find_tool_executable;
    std::chrono::milliseconds deadline = std::chrono::minutes(5);
};

// The answer text of "codex" or "claude"; throws GitError.
std::string ai_cli_answer(const std::string& tool, const std::string& model, const std::string& root,
                          const std::string& prompt, const AiCliSetup& setup);

// The finder's answer when absolute, else the first executable regular file
// of that name on the absolute PATH entries, else the answer unchanged.
std::string resolve_ai_program(std::string_view tool, const ToolProgramFinder& find_tool_executable);

// Runs the child with the prompt on its input; past the deadline its whole
// process group is killed. Throws GitError.
CliOutput run_ai_cli(platform::ProcessSpec launch, const std::string& prompt, std::chrono::milliseconds deadline);

// A short reason out of a tool's output: its first "ERROR" line (the message of
// a JSON error on it), else its first line; at most 400 characters.
std::string ai_error_detail(std::string_view text);

}  // namespace kestrova::git
