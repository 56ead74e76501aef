#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "orchestrator/coordinator/coordinator.hpp"

// The end of a turn: its usage booked in the flow, the result reported, and
// the session's work ended when the turn failed. With the Coordinator locked.
namespace kestrova::orchestrator {

inline constexpr std::string_view kBlindApproval =
    "O revisor declarou aprovação sem ler nenhum arquivo do projeto nesta rodada. A aprovação foi bloqueada.";

// `diff` is the task's folder diff, computed when a link hands the work on.
void turn_result_handle(CoordinatorLock& lock, const std::string& instance_id, const nlohmann::json& payload,
                        const std::string& diff);

}  // namespace kestrova::orchestrator
