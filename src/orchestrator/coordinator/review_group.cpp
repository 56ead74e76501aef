/*
 * Reduces a joint round's links to one round limit and tells who takes part in it, reading nothing
 * beyond its arguments.
 */
#include "orchestrator/coordinator/review_group.hpp"

#include <algorithm>

namespace kestrova::orchestrator {

std::uint8_t link_round_limit(const records::LinkConfig& link) {
    // A configured 0 acts as 1 and a 7 as 3.
    return std::clamp<std::uint8_t>(link.max_rounds, 1, 3);
}

std::uint8_t group_round_limit(const ReviewGroup& group) {
    if (group.links.empty()) return 1;
    std::uint8_t limit = 3;
    // Limits of 3 and 2 give 2: the strictest link decides.
    for (const auto& link : group.links) limit = std::min(limit, link_round_limit(link));
    return limit;
}

bool joint_group_includes(const ReviewGroup& group, const std::string& instance_id) {
    return group.developer == instance_id ||
           std::ranges::any_of(group.links,
                               [&](const records::LinkConfig& link) { return link.target == instance_id; }) ||
           std::ranges::find(group.testers, instance_id) != group.testers.end();
}

}  // namespace kestrova::orchestrator
