#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"

// The GitHub CLI, run like git: argv only, stdin on the null device, prompts
// and update checks off, cut off past a time limit (it has no bound of its own
// on a silent server).
namespace kestrova::git {

inline constexpr std::string_view kGhMissing =
    "GitHub CLI (gh) não encontrado. Instale em cli.github.com e rode gh auth login.";
inline constexpr std::string_view kGhNotLoggedIn = "O gh não está autenticado. Rode gh auth login no terminal.";

// Every gh call of the program is a few requests to GitHub's API.
inline constexpr std::chrono::seconds kGhLimit{60};

struct GhRunOptions {
    // The output never enters the program (the token of `gh auth token`).
    bool discard_output = false;
    std::chrono::milliseconds limit = kGhLimit;
};

GitResult run_gh(const std::filesystem::path& folder, const std::vector<std::string>& args,
                 const GhRunOptions& options = {});

// The sentence for a gh that exited non-zero with this stderr.
std::string gh_failure_text(std::string_view err);

}  // namespace kestrova::git
