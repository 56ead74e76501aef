/*
 * Builds the commit planner's services with one callback, which passes nullopt between the diff
 * and the budget it forwards.
 */
#include "wiring/ai_plan_services.hpp"

#include "orchestrator/flows/round_diff_digest.hpp"

namespace kestrova::wiring {

git::AiPlanServices ai_plan_services() {
    git::AiPlanServices services;
    services.round_diff_digest = [](std::string_view diff, std::size_t budget) {
        return orchestrator::round_diff_digest(diff, std::nullopt, budget);
    };
    return services;
}

}  // namespace kestrova::wiring
