#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/user_error.hpp"
#include "records/git_records.hpp"

// An instance's isolated folder: a linked Git worktree of the repository that
// holds its main folder, on a branch of its own, under the local data folder.
// Every operation here blocks on git; none holds the Coordinator lock.
// Failures throw WorktreeError with the user's sentence.
namespace kestrova::orchestrator {

class WorktreeError : public UserError {
public:
    using UserError::UserError;
};

inline constexpr std::string_view kForeignWorktree =
    "A pasta isolada desta instância é de outro repositório. Descarte-a antes de usar esta pasta.";

// 1 to 128 bytes of ASCII letters, digits, '-' and '_'.
bool worktree_id_valid(const std::string& id);
// <local data folder>/worktrees/<id>; throws DataFolderError.
std::filesystem::path worktree_path(const std::string& id);
// Whether its .git is there, in folders the user owns (private_dir_check).
bool worktree_exists(const std::string& id);
// "kestrova/<slug>-<id6>".
std::string worktree_branch_name(const std::string& name, const std::string& id);
// The repository root of a main folder, cached for the process's life.
std::filesystem::path repo_root_of(const std::string& folder);
// The path of `folder` below `root`; empty when it is the root or outside it.
std::filesystem::path folder_within_root(const std::filesystem::path& folder, const std::filesystem::path& root);
std::vector<std::string> unmerged_files(const std::filesystem::path& folder);
std::uint32_t nonblank_line_count(std::string_view text);

// The effective folder.
std::string worktree_create(const std::string& main_folder, const std::string& id, const std::string& name);
// The effective folder when the isolated folder exists and belongs to the main
// folder's repository; never creates anything.
std::optional<std::string> instance_work_folder(const std::string& main_folder, const std::string& id);

records::WorktreeStatus worktree_status_read(const std::string& main_folder, const std::string& id);

struct MergeOutcome {
    enum class Kind { merged, nothing, conflicts } kind = Kind::nothing;
    std::uint32_t commits = 0;
    std::vector<std::string> files;
    std::string target;
};
MergeOutcome worktree_merge_run(const std::string& main_folder, const std::string& id, const std::string& name);

// Removes only the isolated folder itself (never what its links point at).
void worktree_remove(const std::string& main_folder, const std::string& id);

}  // namespace kestrova::orchestrator
