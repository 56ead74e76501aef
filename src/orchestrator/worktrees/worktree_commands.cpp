/*
 * Carries out the commands on an instance's isolated folder and on its pull request, standing
 * between the Coordinator's shared state and the worktree and git functions. A command copies what
 * it needs out of the state under the lock, lets the lock go for the long git work, and takes it
 * again when there is a result to store. Merge and discard first enter the id in worktree_busy,
 * which the isolated start also consults, and a BusyMark takes it out again. Refusals found under
 * the lock travel as strings and are thrown once it is released.
 */
#include "orchestrator/worktrees/worktree_commands.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "base/unicode_trim.hpp"
#include "git/pull_requests.hpp"
#include "git/repo_facts.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/worktrees/worktrees.hpp"

namespace kestrova::orchestrator {

namespace {

// Throws only when no lock was obtained, so nothing is held at that point. The returned lock is
// the caller's, and lasts until the caller's variable goes out of scope.
CoordinatorLock locked(Coordinator& coordinator) {
    auto lock = coordinator.lock();
    if (!lock) throw UserError(std::string(kPoisonedLock));
    return std::move(*lock);
}

template <class T>
std::string record_text(const T& value) {
    std::string out;
    records::write_json(out, value);
    return out;
}

// agent_start_isolated overwrites cwd with the isolated folder, so cwd alone cannot tell where the
// main folder is. An entry in main_folders therefore wins, and cwd counts only when there is none.
std::string main_folder_of(const CoordinatorState& state, const records::AgentConfig& config) {
    const auto it = state.main_folders.find(config.id);
    return it == state.main_folders.end() ? config.cwd : it->second;
}

// An id with no session counts as not running.
bool turn_running(CoordinatorState& state, const std::string& id) {
    const CoordinatedSession* session = session_lookup(state, id);
    return session && (session->current_task || session->auto_turn);
}

// Git runs on the isolated folder: the pump holds the instance's tasks, and
// start, merge and discard wait. Cleared (and the queue pumped) on every way out.
class BusyMark {
public:
    // Build it only after mark_busy has succeeded for the same id: it assumes the mark is there,
    // and would otherwise clear the mark of another operation.
    BusyMark(Coordinator& coordinator, const std::string& id) : coordinator_(coordinator), id_(id) {}
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
    // Takes the lock even when poisoned, since locked() would throw here, and a throw from a
    // destructor ends the process.
    ~BusyMark() {
        if (!held_) return;
        auto lock = coordinator_.lock_ignoring_poison();
        clear(lock);
    }
    // For callers that already hold the lock. It works once; later calls and the destructor then
    // do nothing.
    void clear(CoordinatorLock& lock) {
        if (!held_) return;
        held_ = false;
        // The mark goes before the pump runs, because the pump holds back the tasks of a marked
        // instance.
        lock->worktree_busy.erase(id_);
        session_pump(lock, id_);
    }

private:
    Coordinator& coordinator_;
    std::string id_;
    bool held_ = true;
};

std::string conflict_prompt(const std::vector<std::string>& files, const std::string& target) {
    std::string prompt =
        "Ao trazer as novidades de " + target + " para a sua pasta isolada houve conflitos de merge em:\n";
    // The files "a.cpp" and "b.cpp" become "- a.cpp", a line break, then "- b.cpp", with no break
    // after the last.
    for (std::size_t i = 0; i < files.size(); ++i) prompt += (i ? "\n- " : "- ") + files[i];
    return prompt +
           "\n\nResolva os conflitos mantendo o que foi feito dos dois lados, rode os testes se houver e faça commit "
           "do merge. Não descarte o merge.";
}

// Marks the instance busy after the checks that `refusal` makes under the lock.
template <class Check>
void mark_busy(Coordinator& coordinator, const std::string& id, Check refusal) {
    std::optional<std::string> refused;
    {
        // The test and the insertion share one hold of the lock, so two commands cannot both find
        // the instance free. `refusal` must return its sentence, not throw it.
        auto lock = locked(coordinator);
        if (lock->worktree_busy.contains(id))
            refused = std::string(kWorktreeBusy);
        else
            refused = refusal(lock.state());
        if (!refused) lock->worktree_busy.insert(id);
    }
    if (refused) throw UserError(*refused);
}

// Looks only at the configuration. Whether the folder is on disk is left to the worktree
// functions, as a discard may run without one.
IsolatedInstance require_isolated_instance(Coordinator& coordinator, const std::string& id) {
    auto instance = instance_folder_lookup(coordinator, id);
    if (!instance) throw UserError("Esta instância não usa pasta isolada.");
    return std::move(*instance);
}

// Copies taken under the lock, so they stay valid once it is released. `isolated` needs both the
// setting and a folder that belongs to the main folder's repository.
struct PrTarget {
    std::string folder;
    std::string main_folder;
    bool isolated = false;
    std::string branch;
};

PrTarget agent_pr_lookup(Coordinator& coordinator, const std::string& id) {
    std::optional<PrTarget> target;
    std::optional<std::string> refused;
    {
        auto lock = locked(coordinator);
        const records::AgentConfig* config = agent_config_find(lock.state(), id);
        if (!config)
            refused = "Instância não encontrada.";
        else if (unicode_trim(config->cwd).empty())
            refused = "Defina a pasta da instância para abrir um PR.";
        else {
            const std::string main_folder = main_folder_of(lock.state(), *config);
            target = PrTarget{config->cwd, main_folder,
                              config->worktree && instance_work_folder(main_folder, id).has_value(),
                              worktree_branch_name(config->name, id)};
        }
    }
    if (refused) throw UserError(*refused);
    return std::move(*target);
}

}  // namespace

// Empty both for an unknown id and for an instance without isolation, so callers cannot tell the
// two apart.
std::optional<IsolatedInstance> instance_folder_lookup(Coordinator& coordinator, const std::string& id) {
    auto lock = locked(coordinator);
    const records::AgentConfig* config = agent_config_find(lock.state(), id);
    if (!config || !config->worktree) return std::nullopt;
    return IsolatedInstance{main_folder_of(lock.state(), *config), config->name};
}

void agent_start_isolated(Coordinator& coordinator, const std::string& id) {
    std::optional<std::string> refused;
    if (const auto instance = instance_folder_lookup(coordinator, id)) {
        // Asked before worktree_create, which would otherwise wait on the instance's mutex until a
        // running merge or discard ends.
        bool busy = false;
        {
            auto lock = locked(coordinator);
            busy = lock->worktree_busy.contains(id);
        }
        if (busy) throw UserError(std::string(kWorktreeBusy));
        const std::string folder = worktree_create(instance->main_folder, id, instance->name);
        auto lock = locked(coordinator);
        // Refusals leave this scope as values: a throw under the lock would poison it.
        // A discard that ran meanwhile took the folder away: never open a session in it.
        if (lock->worktree_busy.contains(id) || !worktree_exists(id)) {
            refused = std::string(kWorktreeBusy);
        } else {
            // cwd changes in the same hold of the lock that starts the session, so no other
            // command sees one without the other.
            for (auto& agent : lock->agents)
                if (agent.id == id) {
                    agent.cwd = folder;
                    break;
                }
            refused = agent_start_session_locked(lock, id, false);
        }
    } else {
        refused = agent_start_session(coordinator, id, false);
    }
    if (refused) throw UserError(*refused);
}

std::string worktree_status_command(Coordinator& coordinator, const std::string& id) {
    const auto instance = instance_folder_lookup(coordinator, id);
    // No isolation is an ordinary answer here, a default status, and not an error.
    if (!instance) return record_text(records::WorktreeStatus{});
    return record_text(worktree_status_read(instance->main_folder, id));
}

std::string worktree_merge_command(Coordinator& coordinator, const std::string& id) {
    const IsolatedInstance instance = require_isolated_instance(coordinator, id);
    // A running turn could still be writing files that the merge is about to commit.
    mark_busy(coordinator, id, [&](CoordinatorState& state) -> std::optional<std::string> {
        if (turn_running(state, id)) return "Aguarde o turno atual terminar antes de trazer as mudanças.";
        return std::nullopt;
    });
    // Made right after mark_busy, so an exception from the git work below still clears the mark.
    BusyMark mark(coordinator, id);
    const MergeOutcome outcome = worktree_merge_run(instance.main_folder, id, instance.name);
    records::WorktreeMergeResult result{records::WorktreeMergeResult::Nothing{}, outcome.target};
    if (outcome.kind == MergeOutcome::Kind::merged)
        result.outcome = records::WorktreeMergeResult::Merged{outcome.commits};
    else if (outcome.kind == MergeOutcome::Kind::conflicts)
        result.outcome = records::WorktreeMergeResult::Conflicts{outcome.files};
    nlohmann::json answer = records::to_value(result);
    if (outcome.kind == MergeOutcome::Kind::conflicts) {
        auto lock = locked(coordinator);
        // Cleared before the conflict task is queued, as a marked instance's tasks are held back.
        mark.clear(lock);
        const CoordinatedSession* session = session_lookup(lock.state(), id);
        // Stays false without an open, ready session, or when task_enqueue returns a refusal. The
        // conflicts are reported either way.
        bool sent = false;
        if (session && !session->closed() && session->ready)
            sent = !task_enqueue(lock, id, task_new(conflict_prompt(outcome.files, outcome.target)));
        answer["sentToAgent"] = sent;
    }
    // File names may hold bytes that are not UTF-8. The default handler would throw on them, while
    // this one substitutes the replacement character.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void worktree_discard_command(Coordinator& coordinator, const std::string& id) {
    const IsolatedInstance instance = require_isolated_instance(coordinator, id);
    mark_busy(coordinator, id, [&](CoordinatorState& state) -> std::optional<std::string> {
        const CoordinatedSession* session = session_lookup(state, id);
        // Checked together with setting the mark; from then on agent_start_isolated refuses, so it
        // opens no session in a folder being removed.
        if (session && !session->closed())
            return "Encerre a sessão desta instância antes de descartar a pasta isolada.";
        return std::nullopt;
    });
    BusyMark mark(coordinator, id);
    // If this throws, cwd keeps its value and only the mark is cleared.
    worktree_remove(instance.main_folder, id);
    auto lock = locked(coordinator);
    for (auto& agent : lock->agents)
        if (agent.id == id) {
            agent.cwd = instance.main_folder;
            break;
        }
    // Shares the lock with the change of cwd, so whoever finds the mark gone also finds the main
    // folder restored.
    mark.clear(lock);
}

std::string agent_pr_context_command(Coordinator& coordinator, const std::string& id) {
    const PrTarget target = agent_pr_lookup(coordinator, id);
    // An isolated instance proposes its branch into the branch the main folder is on.
    const std::string preferred = target.isolated ? git::current_branch(target.main_folder) : std::string();
    records::PrContext context = git::pull_request_context(target.folder, preferred);
    // Replaces the suggestion from git with the name worktree_branch_name derives, for instances
    // without isolation too.
    context.suggested = target.branch;
    return record_text(context);
}

std::string agent_pr_open_command(Coordinator& coordinator, const std::string& id, const records::PrRequest& request) {
    {
        std::optional<std::string> refused;
        {
            auto lock = locked(coordinator);
            if (turn_running(lock.state(), id)) refused = "Aguarde o turno atual terminar antes de abrir o PR.";
        }
        if (refused) throw UserError(*refused);
    }
    const PrTarget target = agent_pr_lookup(coordinator, id);
    // The isolated folder already has a branch checked out, so a request that names one is
    // refused; a name of blanks alone counts as none.
    if (target.isolated && !unicode_trim(request.branch).empty())
        throw UserError("A pasta isolada já tem branch próprio.");
    return record_text(git::pull_request_open(target.folder, request));
}

}  // namespace kestrova::orchestrator
