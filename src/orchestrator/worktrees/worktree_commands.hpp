#pragma once

#include <optional>
#include <string>

#include "orchestrator/coordinator/coordinator.hpp"
#include "records/git_records.hpp"

// The commands around an instance's isolated folder: its status, bringing its
// work home, discarding it, its pull request, and the isolated start. Each
// decides under the Coordinator lock and runs git with the lock released.
// Refusals throw UserError with the user's sentence.
namespace kestrova::orchestrator {

inline constexpr std::string_view kWorktreeBusy = "Aguarde a operação na pasta isolada terminar.";

// agent_start: the isolated folder when the instance asks for one, then the session.
void agent_start_isolated(Coordinator& coordinator, const std::string& id);

std::string worktree_status_command(Coordinator& coordinator, const std::string& id);
std::string worktree_merge_command(Coordinator& coordinator, const std::string& id);
void worktree_discard_command(Coordinator& coordinator, const std::string& id);

std::string agent_pr_context_command(Coordinator& coordinator, const std::string& id);
std::string agent_pr_open_command(Coordinator& coordinator, const std::string& id, const records::PrRequest& request);

// The main folder and name of a configured instance with `worktree` set.
struct IsolatedInstance {
    std::string main_folder;
    std::string name;
};
std::optional<IsolatedInstance> instance_folder_lookup(Coordinator& coordinator, const std::string& id);

}  // namespace kestrova::orchestrator
