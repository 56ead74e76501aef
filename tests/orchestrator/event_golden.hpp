#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/agent_events.hpp"
#include "tests/support/test_paths.hpp"

// Event streams compared with golden files. Random ids become stable names
// in the order they first appear, times, durations and the events' numbers
// (which follow how sessions interleave) are dropped, so a golden shows
// exactly what the page receives and in which order.
namespace kestrova::orchestrator::testing {

inline std::string stream_text(const std::vector<records::AgentEvent>& events) {
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::map<std::string, std::string> names;
    std::ostringstream out;
    for (const auto& event : events) {
        std::string line;
        records::agent_event_write_json(line, event);
        auto value = nlohmann::json::parse(line);
        EXPECT_TRUE(std::regex_match(value["id"].get<std::string>(), uuid)) << line;
        EXPECT_TRUE(value["time"].is_number_unsigned()) << line;
        value.erase("id");
        value.erase("time");
        value.erase("seq");
        if (value["payload"].is_object()) value["payload"].erase("durationMs");
        static const std::regex duration("(Fluxo [^ ]+ em )[^·]+ ·");
        std::string text = std::regex_replace(value.dump(), duration, "$1<duração> ·");
        std::string named;
        auto begin = std::sregex_iterator(text.begin(), text.end(), uuid);
        std::size_t at = 0;
        for (auto it = begin; it != std::sregex_iterator(); ++it) {
            auto [entry, added] = names.try_emplace(it->str(), "<id" + std::to_string(names.size() + 1) + ">");
            named += text.substr(at, static_cast<std::size_t>(it->position()) - at) + entry->second;
            at = static_cast<std::size_t>(it->position() + it->length());
        }
        out << named << text.substr(at) << "\n";
    }
    return out.str();
}

// The events of each instance together, instances in the given order (others
// dropped), each instance's in the order they came: sessions that run at the
// same time interleave freely, but what each one hears is fixed.
inline std::vector<records::AgentEvent> by_instance(const std::vector<records::AgentEvent>& events,
                                                    const std::vector<std::string>& instances) {
    std::vector<records::AgentEvent> grouped;
    for (const auto& instance : instances)
        for (const auto& event : events)
            if (event.instance_id == instance) grouped.push_back(event);
    return grouped;
}

// Compares with tests/orchestrator/goldens/<name>.txt; KESTROVA_UPDATE_GOLDENS=1 rewrites it.
inline void expect_golden(const std::string& name, const std::vector<records::AgentEvent>& events) {
    const auto path = test_support::tests_dir() / "orchestrator" / "goldens" / (name + ".txt");
    const std::string actual = stream_text(events);
    if (std::getenv("KESTROVA_UPDATE_GOLDENS")) {
        std::ofstream(path) << actual;
        return;
    }
    std::ifstream in(path);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "golden " << path;
}

}  // namespace kestrova::orchestrator::testing
