/*
 * Stops a joint round as one step under the Coordinator's lock: the group leaves the state, its
 * queued tasks go, the people in the round are told, and the developer's queue is pumped. The
 * other two functions choose which rounds to stop and all end in flow_cancel. Tasks already
 * running are not touched here.
 */
#include "orchestrator/tasks/flow_cancel.hpp"

#include <algorithm>

#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

// Reviewers and testers, each once, in id order.
std::vector<std::string> participants(const ReviewGroup& group) {
    std::vector<std::string> ids = group.testers;
    for (const auto& link : group.links) ids.push_back(link.target);
    std::ranges::sort(ids);
    // unique only drops neighbouring repeats, so the list has to be sorted first: {b, a, b}
    // becomes {a, b}.
    const auto duplicates = std::ranges::unique(ids);
    ids.erase(duplicates.begin(), duplicates.end());
    return ids;
}

}  // namespace

void flow_cancel(CoordinatorLock& lock, const std::string& group_id, const std::string& reason) {
    // Extracting takes the group out of the map while the node keeps its id and data alive for the
    // events below. A second call for the same id finds nothing and returns.
    auto node = lock->groups.extract(group_id);
    if (!node) return;
    // The caller's id may live in a task dropped below; the node's key stays.
    const std::string& id = node.key();
    const ReviewGroup& group = node.mapped();
    for (auto& [instance, session] : lock->sessions)
        std::erase_if(session.queue, [&](const FlowTask& task) { return task.group && task.group->id == id; });

    const std::string& root = group.task.root_id;
    for (const auto& participant : participants(group))
        agent_event_emit(lock, "flow_cancelled", participant, std::nullopt,
                         {{"groupId", id},
                          {"rootId", root},
                          {"message", "Rodada interrompida: " + reason + " O fluxo não foi concluído com sucesso."}});
    agent_event_emit(lock, "needs_attention", group.developer, std::nullopt,
                     {{"groupId", id},
                      {"rootId", root},
                      {"message", reason + " Resolva o impedimento e solicite uma nova rodada ao desenvolvedor. Reabra "
                                           "sessões apenas quando estiverem encerradas ou com erro. O fluxo não foi "
                                           "concluído com sucesso."}});
    // Comes last, when the group is gone and its tasks are out of the queue, so the developer
    // cannot be handed work from the stopped round.
    session_pump(lock, group.developer);
}

void joint_flows_cancel_for_instance(CoordinatorLock& lock, const std::string& instance_id) {
    // The ids are collected first because flow_cancel removes groups from the map this loop walks.
    std::vector<std::string> ids;
    for (const auto& [id, group] : lock->groups)
        if (joint_group_includes(group, instance_id)) ids.push_back(id);
    for (const auto& id : ids)
        flow_cancel(lock, id,
                    "Uma instância encerrou ou falhou. O fluxo conjunto foi interrompido; nenhuma aprovação parcial "
                    "libera os testes.");
}

void flag_needs_attention(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                          const std::string& message) {
    if (task.group)
        flow_cancel(lock, task.group->id, message);
    else
        agent_event_emit(lock, "needs_attention", instance_id, std::nullopt,
                         {{"rootId", task.root_id}, {"message", message}});
}

}  // namespace kestrova::orchestrator
