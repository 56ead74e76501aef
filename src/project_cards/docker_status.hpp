#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/card_links.hpp"
#include "records/docker_results.hpp"

// A Docker card's state as the page and the agents see it, read from the
// status run's JSON output.
namespace kestrova::project_cards {

// The rows of a status output: one JSON array, or one JSON value per line
// with other lines (warnings) skipped.
std::vector<nlohmann::json> docker_json_rows(std::string_view text);
std::string docker_status_summary(const records::DockerLink& card, std::string_view text);
std::vector<records::DockerService> docker_service_rows(std::string_view text);

// docker_status: every Docker problem inside the record.
records::DockerStatus docker_card_status(const records::DockerLink& card);

}  // namespace kestrova::project_cards
