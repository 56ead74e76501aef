#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/attachments.hpp"

// What the page may attach to a task. Each check answers nothing, or the
// sentence the command fails with. (The model and effort check is
// terminals::validate_model_effort, shared with the terminal launch.)
namespace kestrova::orchestrator {

// Images the agent receives: canonical Base64 of a PNG, JPEG, GIF or WebP
// whose bytes match the declared type, at most 5 MiB.
std::optional<std::string> validate_chat_image(const std::vector<records::ImageAttachment>& images);

// Previews the page shows beside the task: only type and sizes are checked.
std::optional<std::string> validate_image_thumbnail(const std::vector<records::ImageAttachment>& thumbnails);

}  // namespace kestrova::orchestrator
