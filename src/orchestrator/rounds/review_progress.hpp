#pragma once

#include <string>
#include <string_view>

#include "orchestrator/coordinator/coordinator.hpp"

// Every participant of a joint round hears how far the round is, with its own
// part in it. With the Coordinator locked.
namespace kestrova::orchestrator {

// One "review_progress" per participant (the developer and each reviewer,
// once each, in id order); nothing when the group is gone.
void emit_review_progress(CoordinatorLock& lock, const std::string& group_id, std::string_view phase,
                          const std::string& message);

}  // namespace kestrova::orchestrator
