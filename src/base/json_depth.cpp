#include "base/json_depth.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova {

std::size_t json_depth(const nlohmann::json& value) {
    std::size_t deepest = 0;
    // Each value with the levels of the containers around it.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, around] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        deepest = std::max(deepest, around + 1);
        for (const auto& child : *node) pending.emplace_back(&child, around + 1);
    }
    return deepest;
}

nlohmann::json json_parse_bounded(std::string_view text, std::size_t max_depth, bool& too_deep) {
    using Event = nlohmann::json::parse_event_t;
    too_deep = false;
    return nlohmann::json::parse(text, [&](int depth, Event event, nlohmann::json&) {
        // A container opening at depth d is level d + 1; refusing it drops it whole.
        const bool opens = event == Event::object_start || event == Event::array_start;
        if (opens && static_cast<std::size_t>(depth) >= max_depth) {
            too_deep = true;
            return false;
        }
        return true;
    });
}

}  // namespace kestrova
