#include "orchestrator/agent_start.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/user_error.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/worktrees/worktree_commands.hpp"
#include "project_cards/pdf_text_cache.hpp"

namespace kestrova::orchestrator {

namespace {

// An agent_start of the instance under way, from before its terminal check
// until its session opened or was refused.
class OpeningMark {
public:
    OpeningMark(Coordinator& coordinator, std::string id) : coordinator_(coordinator), id_(std::move(id)) {
        auto lock = coordinator_.lock();
        if (!lock) throw UserError(std::string(kPoisonedLock));
        ++(*lock)->opening[id_];
    }
    OpeningMark(const OpeningMark&) = delete;
    OpeningMark& operator=(const OpeningMark&) = delete;
    ~OpeningMark() {
        auto lock = coordinator_.lock();
        if (!lock) return;
        auto& opening = (*lock)->opening;
        if (auto it = opening.find(id_); it != opening.end() && --it->second == 0) opening.erase(it);
    }

private:
    Coordinator& coordinator_;
    std::string id_;
};

// A launch takes far less; past this a start is refused as if the terminal ran.
constexpr std::chrono::seconds kLaunchSettleBound{60};

// A terminal launch under way either saw this start marked and gives up, or
// runs: its outcome decides, so that of two launches at one moment exactly
// one goes on.
std::optional<std::string> terminal_refusal(terminals::Terminals& terminals, const std::string& id) {
    const std::optional<bool> holds = terminals.holds_once_launched(id, kLaunchSettleBound);
    if (!holds) return std::string(kPoisonedLock);
    if (*holds) return std::string(kTerminalOpen);
    return std::nullopt;
}

// What a folder yields is not looked at.
void reference_folders_index(Coordinator& coordinator, const std::string& id) {
    std::vector<records::FolderLink> folders;
    {
        auto lock = coordinator.lock();
        if (!lock) throw UserError(std::string(kPoisonedLock));
        if (const auto* config = agent_config_find(lock->state(), id)) folders = config->folders;
    }
    for (const auto& folder : folders) project_cards::folder_index_run(folder.path);
}

}  // namespace

void agent_start(Coordinator& coordinator, terminals::Terminals* terminals, const std::string& id) {
    OpeningMark opening(coordinator, id);
    if (terminals)
        if (auto refused = terminal_refusal(*terminals, id)) throw UserError(*refused);
    reference_folders_index(coordinator, id);
    agent_start_isolated(coordinator, id);
}

}  // namespace kestrova::orchestrator
