#pragma once

#include "git/ai_plan.hpp"

namespace kestrova::wiring {

// The AI commit planner's port over the agent sessions: the tools' programs
// and the per-round diff digest.
git::AiPlanServices ai_plan_services();

}  // namespace kestrova::wiring
