#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/card_links.hpp"
#include "records/docker_results.hpp"

// The bodies of the page's docker_run and docker_push_plan: Docker problems
// inside the result, refusals thrown as UserError.
namespace kestrova::project_cards {

records::DockerRunResult docker_run_action(const records::DockerLink& card, const std::string& action,
                                           const std::string& service, const std::optional<std::uint64_t>& lines,
                                           const std::optional<std::vector<std::string>>& images);
std::vector<records::DockerPushTarget> docker_push_plan(const records::DockerLink& card, const std::string& service);

}  // namespace kestrova::project_cards
