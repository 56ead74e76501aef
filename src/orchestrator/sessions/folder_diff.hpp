#pragma once

#include <optional>
#include <string>
#include <string_view>

// What an agent changed in its folder during a task: Git trees of the folder
// written through a private temporary index, so the user's index, branches
// and references are never touched. Blocking; never under the Coordinator lock.
namespace kestrova::orchestrator {

// A tree of the folder's files as they are now, untracked ones included;
// nothing outside a Git working tree or when untracked files are too large.
std::optional<std::string> folder_baseline_tree(const std::string& folder);

// Lockfiles and build output, whose content no agent needs to read.
bool is_generated_file(std::string_view path);

// The diff of the folder since the baseline (or against HEAD without one),
// with a header line saying which; never fails.
std::string task_folder_diff(const std::string& folder, const std::optional<std::string>& baseline);

}  // namespace kestrova::orchestrator
