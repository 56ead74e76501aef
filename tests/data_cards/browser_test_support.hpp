#pragma once

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "data_cards/browser_endpoint_service.hpp"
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

// The browser cards each configured test instance links, as the coordinator
// would hold them; the bridge reads them on its own threads.
struct BrowserLinks {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> cards;

    void set(std::map<std::string, std::vector<std::string>> linked) {
        std::lock_guard lock(mutex);
        cards = std::move(linked);
    }
};

inline BrowserLinks& browser_links() {
    static BrowserLinks links;
    return links;
}

// The browser bridge answering for the instances of `browser_links`.
inline void browser_bridge_serving() {
    browser_bridge_service_register([](const std::string& instance) -> std::optional<records::AgentConfig> {
        std::lock_guard lock(browser_links().mutex);
        const auto found = browser_links().cards.find(instance);
        if (found == browser_links().cards.end()) return std::nullopt;
        records::AgentConfig config;
        config.id = instance;
        for (const auto& card : found->second) config.browsers.push_back({card, "", "", ""});
        return config;
    });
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
