/*
 * Turns one line of adapter output into an event, answering nothing for invalid or too deeply
 * nested JSON and leaving defaults where members are missing or a type isn't text.
 */
#include "orchestrator/adapters/adapter_line_parse.hpp"

namespace kestrova::orchestrator {

std::optional<AdapterEvent> parse_adapter_line(const std::string& line) {
    bool too_deep = false;
    auto value = nlohmann::json::parse(
        line,
        [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kAdapterJsonDepthLimit) too_deep = true;
            return !too_deep;
        },
        false);
    // A root dropped by the callback comes back as null, not discarded, hence the separate
    // too_deep test.
    if (value.is_discarded() || too_deep) return std::nullopt;
    std::string type;
    nlohmann::json payload;
    if (value.is_object()) {
        if (auto it = value.find("type"); it != value.end() && it->is_string()) type = it->get<std::string>();
        if (auto it = value.find("payload"); it != value.end()) payload = std::move(*it);
    }
    return AdapterEvent{std::move(type), std::move(payload)};
}

}  // namespace kestrova::orchestrator
