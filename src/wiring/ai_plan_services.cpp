#include "wiring/ai_plan_services.hpp"

#include "orchestrator/round_diff_digest.hpp"
#include "orchestrator/tool_executables.hpp"
#include "wiring/launch_services.hpp"

namespace kestrova::wiring {

git::AiPlanServices ai_plan_services() {
    git::AiPlanServices services;
    services.find_tool_executable = [](std::string_view tool) {
        return orchestrator::find_tool_executable(tool, *launch_services());
    };
    services.round_diff_digest = [](std::string_view diff, std::size_t budget) {
        return orchestrator::round_diff_digest(diff, std::nullopt, budget);
    };
    return services;
}

}  // namespace kestrova::wiring
