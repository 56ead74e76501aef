/*
 * Carries out the page's Docker requests. An ordinary action goes from its name to an argument
 * list and then to one docker run with a time limit that fits the action. A push instead reserves
 * the card, settles its targets and reports its outcome as an event as well as a result. Refusals
 * found before docker runs are thrown, while a failed run comes back as a result with its text.
 */
#include "project_cards/docker_commands.hpp"

#include <algorithm>
#include <chrono>

#include "base/user_error.hpp"
#include "project_cards/docker_exec.hpp"
#include "project_cards/docker_project.hpp"
#include "project_cards/docker_push.hpp"
#include "project_cards/docker_push_plan.hpp"

namespace kestrova::project_cards {

namespace {

// The page's push: reserve, plan, run to the end under one overall limit, record.
records::DockerRunResult docker_push_now(const records::DockerLink& card, const std::string& service,
                                         const std::optional<std::vector<std::string>>& images) {
    // Reserving comes before planning, so a plan that is refused must give the reservation back
    // before throwing, or the card would stay reserved.
    if (auto refusal = docker_push_reserve(card.id)) throw UserError(*refusal);
    const auto plan =
        images && !images->empty() ? docker_push_targets_from_images(*images) : docker_push_targets(card, service);
    if (const auto* refusal = std::get_if<std::string>(&plan)) {
        docker_push_release(card.id);
        throw UserError(*refusal);
    }
    const auto& targets = std::get<std::vector<records::DockerPushTarget>>(plan);
    std::vector<std::string> names;
    for (const auto& target : targets) names.push_back(target.image);
    docker_push_started(card.id, names);
    DockerExecResult outcome;
    try {
        outcome = docker_push_run(card, targets, kDockerPushLimit);
    } catch (const std::exception& e) {
        // The exception becomes a failed outcome, since ok is false by default, so the event below
        // is still emitted and the caller gets a result.
        outcome.text = std::string("O push falhou: ") + e.what();
    }
    docker_event_emit(card.id, outcome);
    return {outcome.ok, outcome.text, outcome.ms};
}

// Reading gets 30 seconds and a build 20 minutes; the default serves up, stop, restart and down. A
// push has its own limit and does not come here.
std::chrono::seconds docker_run_limit(DockerAction action) {
    switch (action) {
        case DockerAction::status:
        case DockerAction::logs:
            return std::chrono::seconds(30);
        case DockerAction::build:
            return std::chrono::seconds(1200);
        default:
            return std::chrono::seconds(150);
    }
}

}  // namespace

records::DockerRunResult docker_run_action(const records::DockerLink& card, const std::string& action_name,
                                           const std::string& service, const std::optional<std::uint64_t>& lines,
                                           const std::optional<std::vector<std::string>>& images) {
    const auto action = docker_action_from_name(action_name);
    if (!action) throw UserError("Ação desconhecida.");
    // Has to branch off here, because docker_compose_args refuses a push.
    if (*action == DockerAction::push) return docker_push_now(card, service, images);
    // Without a value this is 300; 0 becomes 1 and 9000 becomes 5000.
    const std::uint64_t count = std::clamp<std::uint64_t>(lines.value_or(300), 1, 5000);
    auto list = docker_compose_args(card, *action, service, count);
    if (const auto* refusal = std::get_if<std::string>(&list)) throw UserError(*refusal);
    const auto run = docker_exec(card, std::get<std::vector<std::string>>(list), docker_run_limit(*action));
    return {run.ok, run.text, run.ms};
}

std::vector<records::DockerPushTarget> docker_push_plan(const records::DockerLink& card, const std::string& service) {
    // Only computes the targets: nothing is reserved or pushed.
    auto plan = docker_push_targets(card, service);
    if (const auto* refusal = std::get_if<std::string>(&plan)) throw UserError(*refusal);
    return std::get<std::vector<records::DockerPushTarget>>(std::move(plan));
}

}  // namespace kestrova::project_cards
