#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/git_records.hpp"

namespace kestrova::git {

// The branch's pull request as gh reports it, in any state; nothing when it
// has none; GitError with gh's sentence otherwise.
std::optional<records::PullRequest> pull_request_view(const std::filesystem::path& folder, const std::string& branch);

// Reads `gh pr view --json ...` output; nothing when it is not a usable answer.
std::optional<records::PullRequest> pull_request_parse(std::string_view json_text);

}  // namespace kestrova::git
