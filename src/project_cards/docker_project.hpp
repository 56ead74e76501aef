#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/card_links.hpp"

// A Docker card's project: its folder, compose file and label, the name
// rules and the docker argument list of each card action.
namespace kestrova::project_cards {

enum class DockerAction { status = 0, logs, up, stop, restart, build, push, down };

// The exact, case-sensitive name the page uses.
std::optional<DockerAction> docker_action_from_name(std::string_view name);
// The Portuguese phrase of confirmation requests and tool answers.
std::string_view docker_action_verb(DockerAction action);

// Docker Hub, the registry docker assumes for a reference naming none.
inline constexpr std::string_view kDefaultRegistry = "docker.io";

std::optional<std::filesystem::path> docker_card_folder(const records::DockerLink& card);
std::optional<std::filesystem::path> docker_compose_file(const records::DockerLink& card);
// The trimmed name, or "Docker".
std::string docker_card_label(const records::DockerLink& card);
bool docker_service_name_valid(std::string_view service);
bool docker_image_name_valid(std::string_view image);

// The argument list, or the refusal (Portuguese sentence).
using DockerArgs = std::variant<std::vector<std::string>, std::string>;
DockerArgs docker_compose_args(const records::DockerLink& card, DockerAction action, std::string_view service,
                               std::uint64_t lines);

std::string docker_image_registry(std::string_view image);

}  // namespace kestrova::project_cards
