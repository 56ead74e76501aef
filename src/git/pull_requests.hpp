#pragma once

#include <filesystem>
#include <string>

#include "records/git_records.hpp"

// Pull requests through gh: where a repository stands, and opening one.
namespace kestrova::git {

// Trouble after the top-folder check goes into `problem`, not into a throw.
records::PrContext pull_request_context(const std::filesystem::path& folder, const std::string& base_hint);

// Switches to a new branch if asked, commits pending changes under the title,
// pushes and opens (or returns the branch's open) pull request. GitError with
// the user's sentence on failure; earlier steps stay done.
records::PullRequest pull_request_open(const std::filesystem::path& folder, const records::PrRequest& request);

inline constexpr std::string_view kNoOrigin = "O repositório não tem um remoto \"origin\" para receber o branch.";

}  // namespace kestrova::git
