/*
 * Answers the board tools' questions about coordinated sessions and keeps a board card in step
 * with the flow that works on it. The coordinator_ functions take the lock themselves and give an
 * empty or false answer when it cannot be had, while the board_card_ functions run under a lock
 * their caller already holds. A card linked to a flow here is read again when that flow ends, to
 * finish the card with the flow's outcome.
 */
#include "orchestrator/tasks/board_task_link.hpp"

#include <algorithm>

#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "storage/board_store.hpp"
#include "storage/board_task_cards.hpp"

namespace kestrova::orchestrator {

namespace {

// The pointer leads into the state's agent list, so it may be used only while the lock is held and
// the list is unchanged.
const records::AgentConfig* configured(CoordinatorState& state, const std::string& instance) {
    auto found = std::find_if(state.agents.begin(), state.agents.end(),
                              [&](const records::AgentConfig& a) { return a.id == instance; });
    return found == state.agents.end() ? nullptr : &*found;
}

// Null both for an unknown instance and for a session with no running task; queued tasks do not
// count.
const FlowTask* running_task(CoordinatorState& state, const std::string& instance) {
    auto session = state.sessions.find(instance);
    if (session == state.sessions.end() || !session->second.current_task) return nullptr;
    return &*session->second.current_task;
}

bool plain(const FlowTask& task) {
    return !task.chat_id && !task.link_id && !task.group && !task.memory_record && !task.background;
}

}  // namespace

std::optional<storage::BoardAgent> coordinator_board_agent(Coordinator& coordinator, const std::string& instance) {
    auto lock = coordinator.lock();
    if (!lock) return std::nullopt;
    const records::AgentConfig* agent = configured(lock->state(), instance);
    if (!agent) return std::nullopt;
    // The values go into an object of their own, so the answer stays usable after the lock is
    // released on return.
    return storage::BoardAgent{agent->name, agent->workspace_id, agent->board, agent->board_record};
}

std::optional<std::string> coordinator_current_root_id(Coordinator& coordinator, const std::string& instance) {
    auto lock = coordinator.lock();
    if (!lock) return std::nullopt;
    const FlowTask* task = running_task(lock->state(), instance);
    if (!task) return std::nullopt;
    return task->root_id;
}

std::map<std::string, std::string> coordinator_workspace_agent_names(Coordinator& coordinator,
                                                                     const std::string& workspace) {
    std::map<std::string, std::string> names;
    auto lock = coordinator.lock();
    if (!lock) return names;
    for (const auto& agent : lock->state().agents)
        if (agent.workspace_id == workspace) names[agent.id] = agent.name;
    return names;
}

bool coordinator_link_task_card(Coordinator& coordinator, const std::string& instance, const std::string& card) {
    auto lock = coordinator.lock();
    if (!lock) return false;
    const FlowTask* task = running_task(lock->state(), instance);
    if (!task || !plain(*task)) return false;
    auto flow = lock->state().flows.find(task->root_id);
    // The flow must have been started by this same instance: when A's flow has passed a task on to
    // B, B cannot attach a card to it. A card already set is never replaced here.
    if (flow == lock->state().flows.end() || flow->second.instance != instance || flow->second.board_card) return false;
    flow->second.board_card = card;
    return true;
}

void board_card_sent(CoordinatorLock& lock, const std::string& instance, const std::string& card) {
    const records::AgentConfig* agent = configured(lock.state(), instance);
    // An instance missing from the configuration is passed on with an empty workspace id, and a
    // failure that comes back is turned into the diagnostic.
    const auto failed =
        storage::board_task_card_start(storage::board_store_slot(), agent ? agent->workspace_id : "", card, instance);
    if (failed)
        agent_event_emit(lock, "diagnostic", instance, std::nullopt,
                         {{"text", "A tarefa foi enviada, mas o card do quadro não foi atualizado: " + *failed}});
}

void board_card_flow_end(CoordinatorLock& lock, const FlowState& flow) {
    if (!flow.board_card) return;
    const records::AgentConfig* agent = configured(lock.state(), flow.instance);
    const std::string name = agent && !agent->name.empty() ? agent->name : flow.instance;
    // Success is the starting assumption. A failure reason wins over the interrupted flag, because
    // task_flow_interrupt sets both and the reason says more; the general sentence is left for a
    // flow with the flag alone.
    storage::TaskCardOutcome outcome{true, flow.answer};
    if (flow.failure)
        outcome = {false, *flow.failure};
    else if (flow.interrupted)
        outcome = {false, "a tarefa foi interrompida."};
    storage::board_task_card_finish(storage::board_store_slot(), agent ? agent->workspace_id : "", *flow.board_card,
                                    flow.instance, name, outcome);
}

storage::BoardToolPort board_tool_port(std::shared_ptr<Coordinator> coordinator) {
    // Each callback holds its own shared pointer, so the Coordinator lives as long as the port
    // does.
    return {
        [coordinator](const std::string& instance) { return coordinator_board_agent(*coordinator, instance); },
        [coordinator](const std::string& instance) { return coordinator_current_root_id(*coordinator, instance); },
        [coordinator](const std::string& workspace) {
            return coordinator_workspace_agent_names(*coordinator, workspace);
        },
        [coordinator](const std::string& instance, const std::string& card) {
            return coordinator_link_task_card(*coordinator, instance, card);
        },
    };
}

}  // namespace kestrova::orchestrator
