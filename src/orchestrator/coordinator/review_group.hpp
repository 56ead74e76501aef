#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "orchestrator/coordinator/flow_task.hpp"
#include "records/graph.hpp"

// One open joint review or test round of a developer's work, kept in the
// Coordinator's groups under its group id.
namespace kestrova::orchestrator {

// At most this many rounds are open at once.
inline constexpr std::size_t kMaxReviewGroups = 32;

struct ReviewGroup {
    std::string developer;                            // the instance whose work is reviewed
    std::vector<records::LinkConfig> links;           // one reviewer per link: its target
    FlowTask task;                                    // the developer's task under review; its root is the flow's
    std::string report;                               // the developer's reply the round reviews
    std::string diff;                                 // the folder diff of that reply
    std::vector<std::string> testers;                 // empty until the tests are released
    std::vector<std::string> test_links;              // the released test links' ids, as testers
    std::map<std::string, std::string> verdicts;      // link id -> the reviewer's whole reply
    std::map<std::string, std::string> test_results;  // tester id -> its whole reply
    std::uint8_t round = 1;
};

// A link's maxRounds taken as 1 to 3 rounds.
std::uint8_t link_round_limit(const records::LinkConfig& link);

// The fewest rounds any of the group's links allows; 1 without links.
std::uint8_t group_round_limit(const ReviewGroup& group);

// Whether the instance is the group's developer, one of its reviewers or testers.
bool joint_group_includes(const ReviewGroup& group, const std::string& instance_id);

}  // namespace kestrova::orchestrator
