#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/attachments.hpp"

// agent_send: the checks and composition of a user's task, its folder
// baseline, and its place in the instance's queue.
namespace kestrova::orchestrator {

class Coordinator;

// The largest task text accepted, before composition.
inline constexpr std::size_t kMaxTaskBytes = 64'000;

struct SendRequest {
    std::string id;
    std::string text;
    std::vector<records::ImageAttachment> images;
    std::vector<std::string> files;
    bool background = false;
    std::optional<std::string> chat;
    std::optional<std::string> display;
    std::optional<std::string> schedule;
    std::optional<std::string> board;
    std::vector<records::ImageAttachment> previews;
};

// Nothing when the task was queued (and perhaps sent); the refusal otherwise.
// Takes the Coordinator lock itself, twice, with the Git baseline between.
std::optional<std::string> agent_send(Coordinator& coordinator, SendRequest request);

}  // namespace kestrova::orchestrator
