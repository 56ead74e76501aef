/*
 * Tells everyone in a joint round how many verdicts are in. The group is looked up by id, its
 * counts and members are turned into one payload per participant, and the events are sent only
 * after all payloads are complete. The group is only read, so callers must report a phase before
 * they remove it.
 */
#include "orchestrator/rounds/review_progress.hpp"

#include <algorithm>
#include <vector>

#include "orchestrator/sessions/agent_event_emit.hpp"

namespace kestrova::orchestrator {

void emit_review_progress(CoordinatorLock& lock, const std::string& group_id, std::string_view phase,
                          const std::string& message) {
    const auto found = lock->groups.find(group_id);
    if (found == lock->groups.end()) return;
    const ReviewGroup& group = found->second;
    const std::size_t received = group.verdicts.size();
    const std::size_t total = group.links.size();
    const std::string count = std::to_string(received) + "/" + std::to_string(total);
    // Puts the count in front unless the message already has it: with 1 of 3 in, "Aguardando."
    // becomes "Pareceres recebidos: 1/3. Aguardando." A round without reviewers has no count to
    // show.
    const std::string shown = total != 0 && message.find(count) == std::string::npos
                                  ? "Pareceres recebidos: " + count + ". " + message
                                  : message;

    std::vector<std::string> participants{group.developer};
    for (const auto& link : group.links) participants.push_back(link.target);
    // unique() drops only neighbouring duplicates, hence the sort. An instance that reviews
    // through two links is told once.
    std::ranges::sort(participants);
    const auto repeated = std::ranges::unique(participants);
    participants.erase(repeated.begin(), repeated.end());

    // Built before emitting: the events name the group, not a live reference to it.
    std::vector<std::pair<std::string, nlohmann::json>> events;
    for (const auto& participant : participants) {
        const bool developer = participant == group.developer;
        // Verdicts are stored by link, not by instance, so the participant's links are searched
        // for one that has its verdict.
        const bool delivered = std::ranges::any_of(group.links, [&](const records::LinkConfig& link) {
            return link.target == participant && group.verdicts.contains(link.id);
        });
        events.emplace_back(participant, nlohmann::json{{"groupId", group_id},
                                                        {"rootId", group.task.root_id},
                                                        {"round", group.round},
                                                        {"received", received},
                                                        {"total", total},
                                                        {"phase", phase},
                                                        {"message", shown},
                                                        {"isDeveloper", developer},
                                                        {"waiting", developer || delivered}});
    }
    for (auto& [participant, payload] : events)
        agent_event_emit(lock, "review_progress", participant, std::nullopt, std::move(payload));
}

}  // namespace kestrova::orchestrator
