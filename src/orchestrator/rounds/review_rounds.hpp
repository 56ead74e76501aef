#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orchestrator/coordinator/coordinator.hpp"

// A developer's finished work reviewed by all its reviewers at once, in
// rounds, then tested once by each test destination. With the Coordinator locked.
namespace kestrova::orchestrator {

// Opens a round: one review task per link, or, without links, the tests at
// once. A round that cannot open (32 open, a reviewer unavailable, the
// developer's earlier round still open) is reported and makes nothing.
void review_round_open(CoordinatorLock& lock, const std::string& developer, FlowTask task,
                       const std::vector<records::LinkConfig>& links, std::uint8_t round, const std::string& report,
                       const std::string& diff);

// Every reviewer approved: one test task per test destination, or, without
// any, the flow is complete and its memory record asked for.
void tests_release(CoordinatorLock& lock, const std::string& group_id);

// "REVISOR {name}\n{verdict}" for each link that holds a verdict, in link
// order, each verdict cut to `verdict_limit` bytes (0: whole).
std::string reviewer_verdicts_text(const CoordinatorState& state, const ReviewGroup& group, std::size_t verdict_limit);

}  // namespace kestrova::orchestrator
