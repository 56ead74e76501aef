#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "project_cards/docker_push.hpp"
#include "project_cards/log_tools.hpp"

// The agents' Docker tools: status and logs always; up, stop, restart, build
// and push only with control, a push only after the user allowed it.
namespace kestrova::project_cards {

struct DockerToolEnv {
    app::AgentConfigLookup configs;
    std::chrono::milliseconds confirm_wait = kDockerConfirmWait;
};

app::CardToolReply docker_card_tool(const DockerToolEnv& env, const std::string& instance, const std::string& card,
                                    const std::string& tool, const nlohmann::json& args);

}  // namespace kestrova::project_cards
