#pragma once

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "data_cards/browser_registry.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/support/proc_table.hpp"

// What the browser card tests share: the kestrova-browser events the program
// emitted, and the processes a test's browsers left in /proc.
namespace kestrova::data_cards::testing {

using nlohmann::json;

// The program's one handle; it is set once per process, as at start-up.
inline app::testing::RecordingFrontend& browser_frontend() {
    static app::testing::RecordingFrontend frontend;
    static const bool handed = [] {
        browser_app_handle(app::AppHandle(frontend));
        return true;
    }();
    (void)handed;
    return frontend;
}

inline std::vector<json> browser_events() {
    std::vector<json> payloads;
    for (const auto& [name, payload] : browser_frontend().events())
        if (name == "kestrova-browser") payloads.push_back(json::parse(payload));
    return payloads;
}

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

using kestrova::test_support::wait_until;
using kestrova::testing::processes_naming;

}  // namespace kestrova::data_cards::testing
