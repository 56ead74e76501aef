#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/git_records.hpp"

// The AI commit planner's frozen picture of a working tree: every tracked and
// untracked (not ignored) file written into a tree through a temporary index,
// so the repository's own index is never touched. The tree id is the plan's
// fingerprint.
namespace kestrova::git {

// Git's empty tree: the base of a repository without commits.
inline constexpr std::string_view EMPTY_TREE_ID = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// The most all untracked, not ignored files may weigh together (bytes).
inline constexpr std::uintmax_t UNTRACKED_SIZE_LIMIT = 50'000'000;

// The snapshot's tree id; throws GitError.
std::string snapshot_working_tree(const std::filesystem::path& root);

// HEAD's commit id; nothing without commits or when git fails.
std::optional<std::string> head_commit(const std::filesystem::path& root);

// HEAD, or EMPTY_TREE_ID without commits.
std::string diff_base(const std::optional<std::string>& head);

// The files that differ between `base` and `tree`, in git's order; throws GitError.
std::vector<records::PlanFile> changed_files(const std::filesystem::path& root, const std::string& base,
                                             const std::string& tree);

// Parses `git diff --name-status -z` output.
std::vector<records::PlanFile> parse_name_status(std::string_view output);

}  // namespace kestrova::git
