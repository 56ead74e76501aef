#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "project_cards/docker_exec.hpp"
#include "project_cards/docker_project.hpp"
#include "records/docker_results.hpp"

// Image pushes: at most one per card waiting or running, the last outcome
// kept for the agents' status, and the user's confirmation of an agent's push.
namespace kestrova::project_cards {

inline constexpr std::chrono::seconds kDockerPushLimit{1200};
inline constexpr std::chrono::seconds kDockerConfirmWait{120};

// Keeps the handle for the "kestrova-docker" events; a second call is ignored.
void docker_app_handle(const app::AppHandle& app);

// Nothing when the card's slot was reserved, else the refusal.
std::optional<std::string> docker_push_reserve(const std::string& card);
void docker_push_release(const std::string& card);
void docker_push_started(const std::string& card, const std::vector<std::string>& images);
DockerExecResult docker_push_run(const records::DockerLink& card, const std::vector<records::DockerPushTarget>& targets,
                                 std::chrono::milliseconds limit);
// Records the outcome and tells the page.
void docker_event_emit(const std::string& card, const DockerExecResult& outcome);
// Records the push as running and runs it on a thread of its own.
void docker_push_in_background(const records::DockerLink& card, const std::vector<records::DockerPushTarget>& targets);
std::optional<std::string> docker_push_status_line(const std::string& card);

// Asks the page and waits up to `wait` for the user's answer: nothing when
// allowed, else the refusal. `agent_name` is the asking agent's configured name.
std::optional<std::string> docker_confirm_request(const records::DockerLink& card, const std::string& agent_name,
                                                  DockerAction action,
                                                  const std::vector<records::DockerPushTarget>& targets,
                                                  std::chrono::milliseconds wait = kDockerConfirmWait);
// The first answer for a pending id counts; others are ignored.
void docker_confirm_answer(const std::string& id, bool ok);

// The exit: every docker run ends and none starts, confirmations still
// waiting are refused, and background pushes get at most `bound` to record
// their outcome and tell the page. Whether they all ended.
bool docker_stop_all(std::chrono::milliseconds bound);

}  // namespace kestrova::project_cards
