#pragma once

#include <string>
#include <variant>
#include <vector>

#include "records/card_links.hpp"
#include "records/docker_results.hpp"

// Which images a push sends where: the built services of the compose
// project, or the card's own image.
namespace kestrova::project_cards {

using DockerPushPlan = std::variant<std::vector<records::DockerPushTarget>, std::string>;

// At least one target, or the Portuguese refusal.
DockerPushPlan docker_push_targets(const records::DockerLink& card, const std::string& service);
DockerPushPlan docker_push_targets_from_images(const std::vector<std::string>& images);
// "<image> → <registry>" lines.
std::string docker_push_target_lines(const std::vector<records::DockerPushTarget>& targets);

}  // namespace kestrova::project_cards
