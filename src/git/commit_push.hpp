#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "git/git_runner.hpp"
#include "records/git_records.hpp"

// The Git panel's commit, push and fast-forward pull; each answers with the
// repository's fresh status or throws GitError with the user's sentence.
namespace kestrova::git {

// The longest commit message taken, typed or written by the AI.
inline constexpr std::size_t kCommitMessageLimit = 10'000;

records::RepoStatus commit_all_and_push(const std::string& root, const std::string& message,
                                        const NetworkLimits& limits = {});

// Pushes the current branch (setting origin as upstream when there is none).
records::RepoStatus git_push_branch(const std::filesystem::path& top, const NetworkLimits& limits = {});

records::RepoStatus pull_fast_forward(const std::string& root, const NetworkLimits& limits = {});

}  // namespace kestrova::git
