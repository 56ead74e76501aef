#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/attachments.hpp"

// One unit of work for an agent, queued on its session and passed along links.
namespace kestrova::orchestrator {

// The folder's files when the task was sent, as a Git tree, for its diff.
struct FolderBaseline {
    std::string folder;
    std::string tree;
};

// The joint round a task belongs to. Stages: 0 review, 1 test, 2 correction
// after a review round, 3 correction after a test round.
struct TaskGroup {
    std::string id;
    std::uint8_t stage = 0;
};

using SharedImages = std::shared_ptr<const std::vector<records::ImageAttachment>>;

struct FlowTask {
    std::string id;
    std::string root_id;  // shared by every task derived from one user request
    std::string display;  // what the page shows
    std::string text;     // what the agent is sent
    std::vector<std::string> visited;
    std::vector<std::string> files;
    std::string attachments_block;
    std::optional<std::string> link_id;
    std::optional<TaskGroup> group;
    std::optional<FolderBaseline> baseline;
    std::optional<std::string> chat_id;
    std::optional<std::string> schedule_id;
    std::optional<std::string> board_card;
    SharedImages images;
    SharedImages previews;
    bool memory_record = false;
    bool background = false;
    bool audit = false;
    std::uint8_t steps = 0;
    bool recovery_used = false;
    std::uint8_t test_cycles = 0;
};

}  // namespace kestrova::orchestrator
