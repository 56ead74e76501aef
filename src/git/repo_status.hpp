#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "git/git_runner.hpp"
#include "records/git_records.hpp"

namespace kestrova::git {

inline constexpr std::string_view kNotRepoRoot = "A pasta informada não é a raiz de um repositório Git.";

// The status of the repository at `folder`; throws GitError with git's text.
records::RepoStatus git_repo_status(const std::filesystem::path& folder);

// Parses `git status --porcelain=v2 --branch -z` into `status`.
void repo_status_parse(std::string_view porcelain, records::RepoStatus& status);

// The top level git reports for the folder, or nothing.
std::optional<std::filesystem::path> git_toplevel(const std::filesystem::path& folder);

// Comparison key of a repository path. On Linux paths differ in case, so
// only trailing slashes are dropped.
std::string normalize_repo_path(const std::filesystem::path& path);

// The top level when `root` is exactly a repository's top folder; else
// GitError(kNotRepoRoot).
std::filesystem::path repo_root_check(const std::string& root);

}  // namespace kestrova::git
