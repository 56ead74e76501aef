// Agent events through one coordinated session, from the adapter's write to
// the page's emit: latency of single events (goal: median < 1 ms) and events
// per second in a burst. Runs the Node test adapter with a throwaway home.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/turns/adapter_event_handle.hpp"
#include "tests/support/test_paths.hpp"
#include "wiring/launch_services.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::orchestrator;

// At 1 ms apart this burst lasts about two seconds; its stamps give the latency figures.
constexpr int kSpacedEvents = 2'000;
// Sent without stamps or spacing, this burst gives the events-per-second figure.
constexpr int kBurstEvents = 200'000;

// The page: counts what reaches it.
class CountingFrontend final : public app::Frontend {
public:
    void reply(app::CallRef, app::Reply) override {}
    // The text is dropped, so the page costs next to nothing in either measurement.
    void emit(std::string_view, std::string) override { ++emitted; }
    bool page_open() override { return true; }
    bool send(app::ChannelRef, std::uint64_t, app::ChannelMessage) override { return true; }
    std::uint64_t emitted = 0;
};

// The sink subtracts the adapter's "ns" stamp from this value, so both must read the same clock.
// On Linux steady_clock is the monotonic clock, which processes share; a wall clock could jump in
// the middle of a run.
std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the sink saw, under the Coordinator lock.
struct Observed {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the first idle state event and not cleared afterwards.
    bool ready = false;
    // A count and not a flag, so the wait for the second burst cannot be satisfied by the end of
    // the first.
    int bursts_done = 0;
    std::vector<std::int64_t> latencies_ns;
    // Zero means that no text event has come since the last reset.
    std::int64_t first_text_ns = 0;
    std::int64_t last_text_ns = 0;
};

// The condition runs with seen.mutex held, so it may read the fields directly but must not lock
// the mutex itself. It is tested before sleeping, so an event that came before the call is not
// missed.
void wait(Observed& seen, const std::function<bool()>& done) {
    std::unique_lock lock(seen.mutex);
    seen.changed.wait(lock, done);
}

// Writes {"actions": list} to the adapter of session "bench" while holding the Coordinator lock.
// The lookup result is dereferenced at once, so call this only after agent_start_session has
// succeeded.
void send_actions(Coordinator& coordinator, const nlohmann::json& list) {
    auto lock = coordinator.lock();
    CoordinatedSession& session = *session_lookup(lock->state(), "bench");
    session.current_task = FlowTask{};
    adapter_send_message(session.commands, "send", nlohmann::json({{"actions", list}}).dump(), {});
}

// Sorts its own copy and takes the element at the truncated index: for 2,000 values p = 0.99 gives
// 0.99 * 1999 = 1979.01, so index 1979, and p = 1.0 gives the last. The list must not be empty.
// Nanoseconds become milliseconds.
double percentile(std::vector<std::int64_t> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1))] / 1e6;
}

}  // namespace

int main() {
    // mkdtemp writes the final name over the X's, so the pattern has to be a mutable string.
    std::string pattern = (fs::temp_directory_path() / "kestrova-bench-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    // Set before the session starts, because a child process inherits the environment as it is at
    // its launch.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) ::setenv(name, root.c_str(), 1);
    ::setenv("KESTROVA_TEST_ADAPTER_PLAN", R"({"echo":false})", 1);
    const fs::path script = test_support::tests_dir() / "fixtures/test_adapter.mjs";
    fs::create_directories(root / "scripts");
    // The fixture gets the name of the claude adapter under the folder given as scripts_dir, and
    // the agent below uses the tool "claude", so the session runs the test adapter.
    fs::create_symlink(script, root / "scripts" / "claude-adapter.mjs");

    CountingFrontend frontend;
    const app::AppHandle app(frontend);
    // The sink captures this and app by reference, so they are declared before the coordinator and
    // destroyed after it.
    Observed seen;
    CoordinatorEnv env;
    // The application's sink: the event written as JSON and emitted, then what we measure.
    env.sink = [&](const records::AgentEvent& event) {
        std::string text;
        records::agent_event_write_json(text, event);
        app.emit_json_text("kestrova-agent", std::move(text));
        // Taken after the emit but before the mutex, so a latency includes writing the JSON and
        // excludes waiting for the main thread.
        const std::int64_t now = monotonic_ns();
        std::lock_guard lock(seen.mutex);
        if (event.kind == "text") {
            if (auto ns = event.payload.find("ns"); ns != event.payload.end())
                seen.latencies_ns.push_back(now - std::stoll(ns->get<std::string>()));
            // Text without a stamp adds no latency but still moves the first and last times, which
            // is what the second burst needs.
            if (seen.first_text_ns == 0) seen.first_text_ns = now;
            seen.last_text_ns = now;
        }
        if (event.kind == "state" && event.payload["state"] == "idle") seen.ready = true;
        if (event.kind == "burst_done") ++seen.bursts_done;
        seen.changed.notify_all();
    };
    env.adapter_events = adapter_event_handle;
    env.scripts_dir = root;
    env.services = wiring::launch_services();  // nothing linked, nothing saved
    auto coordinator = std::make_shared<Coordinator>(std::move(env));
    records::AgentConfig agent;
    agent.id = "bench";
    agent.name = "Bench";
    agent.tool = "claude";
    // The temporary lock is released at the end of this statement, before the session start looks
    // the agent up by id.
    coordinator->lock()->state().agents = {agent};
    if (auto error = agent_start_session(*coordinator, "bench", false)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    wait(seen, [&] { return seen.ready; });

    send_actions(*coordinator, {{{"burst", {{"count", kSpacedEvents}, {"stamp", true}, {"everyMs", 1}}}}});
    wait(seen, [&] { return seen.bursts_done == 1; });
    // Copied before the second burst is sent, so the figures come from the spaced events.
    const auto latencies = seen.latencies_ns;
    std::printf("adapter event to emitted event, %zu events 1 ms apart: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));

    {
        std::lock_guard lock(seen.mutex);
        // The next text event then marks the start of the second burst; last_text_ns needs no
        // reset, as each text event overwrites it.
        seen.first_text_ns = 0;
    }
    send_actions(*coordinator, {{{"burst", {{"count", kBurstEvents}}}}});
    wait(seen, [&] { return seen.bursts_done == 2; });
    // Measured from the first to the last text event at the sink, so sending the command and the
    // adapter's reaction to it are left out.
    const double seconds = (seen.last_text_ns - seen.first_text_ns) / 1e9;
    std::printf("burst of %d text events through one session: %.3f s, %.0f events/s (%llu emitted in all)\n",
                kBurstEvents, seconds, kBurstEvents / seconds, static_cast<unsigned long long>(frontend.emitted));

    // Shutdown comes first, then up to ten seconds for the threads to finish, and only then is the
    // folder that holds the adapter's script and home removed.
    coordinator_shutdown(*coordinator);
    coordinator->threads().wait_all(std::chrono::seconds(10));
    fs::remove_all(root);
    return 0;
}
