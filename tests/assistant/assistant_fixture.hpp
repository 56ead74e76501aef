#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/assistant.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/proc_table.hpp"
#include "tests/support/test_paths.hpp"
#include "tests/support/wait_until.hpp"

// Assistant sessions against the Node test adapter (tests/fixtures) standing
// in for the Claude adapter, beside the real workspace tool server, in a
// throwaway home. The adapter appends every line it reads to a log file.
namespace kestrova::assistant::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// How long a test waits for something that must happen: the tests' one bound.
inline constexpr std::chrono::seconds kBound = test_support::kWaitBound;

struct Emitted {
    std::string workspace;
    std::string kind;
    json payload;
};

// The "kestrova-assistant" events, as the page would receive them.
class EventLog {
public:
    void add(Emitted event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    std::vector<Emitted> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The first event from `from` on that satisfies `test`; fails the test after the bound.
    Emitted wait(const std::function<bool(const Emitted&)>& test, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        const Emitted* found = nullptr;
        changed_.wait_for(lock, kBound, [&] {
            for (std::size_t i = from; i < events_.size() && !found; ++i)
                if (test(events_[i])) found = &events_[i];
            return found != nullptr;
        });
        if (!found) {
            ADD_FAILURE() << "evento esperado não chegou";
            return {};
        }
        return *found;
    }
    Emitted wait_kind(const std::string& kind, std::size_t from = 0) {
        return wait([&](const Emitted& e) { return e.kind == kind; }, from);
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Emitted> events_;
};

using test_support::wait_until;

class AssistantFixture : public ::testing::Test {
protected:
    AssistantFixture() {
        const fs::path tests = test_support::tests_dir();
        fs::create_directories(scripts_root() / "scripts");
        fs::create_symlink(tests / "fixtures" / "test_adapter.mjs", scripts_root() / "scripts" / "claude-adapter.mjs");
        fs::create_symlink(tests.parent_path() / "scripts" / "workspace-mcp.mjs",
                           scripts_root() / "scripts" / "workspace-mcp.mjs");
        home_.set("KESTROVA_TEST_ADAPTER_LOG", log_file().string());
        plan(json::object());
    }
    ~AssistantFixture() override {
        assistant_stop_all(assistant_);
        wait_until([&] { return adapter_processes().empty(); });
    }

    fs::path scripts_root() const { return home_.root() / "runtime"; }
    fs::path log_file() const { return home_.root() / "lines.log"; }
    // The test adapter's plan for the adapters started from now on.
    void plan(const json& value) { home_.set("KESTROVA_TEST_ADAPTER_PLAN", value.dump()); }

    // Every line the adapters read so far, parsed.
    std::vector<json> lines() const {
        std::vector<json> out;
        std::ifstream in(log_file());
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }
    std::vector<json> wait_lines(std::size_t count) const {
        EXPECT_TRUE(wait_until([&] { return lines().size() >= count; })) << "linhas: " << lines().size();
        return lines();
    }
    // The raw text of the adapters' log.
    std::string log_text() const {
        std::ifstream in(log_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Processes that carry this test's log variable: the adapters and their tool servers.
    std::vector<pid_t> adapter_processes() const {
        return kestrova::testing::processes_with_env("KESTROVA_TEST_ADAPTER_LOG=" + log_file().string());
    }

    TempHome home_;
    EventLog events_;
    Assistant assistant_{
        AssistantEnv{[this] { return scripts_root(); },
                     [this](const std::string& workspace, const std::string& kind, const json& payload) {
                         events_.add({workspace, kind, payload});
                     },
                     {}}};
};

}  // namespace kestrova::assistant::testing
