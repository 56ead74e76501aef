#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/guarded.hpp"
#include "orchestrator/coordinator/coordinated_session.hpp"
#include "orchestrator/coordinator/detached_threads.hpp"
#include "orchestrator/coordinator/flow_state.hpp"
#include "orchestrator/coordinator/review_group.hpp"
#include "platform/process_tree.hpp"
#include "records/agent_events.hpp"
#include "records/graph.hpp"
#include "terminals/launch_services.hpp"

// The one shared state of all coordinated work, behind one mutex.
namespace kestrova::orchestrator {

using terminals::LaunchServices;

// One background worker task: its own session under the worker id runs it for
// the parent instance, whose events stand for it.
struct WorkerRecord {
    std::string parent;
    std::string label;
    std::deque<std::string> lines;  // the last output lines, oldest first
    std::uint64_t started = 0;
    bool done = false;
};

// One instance's events since its session was opened (conversation_log.hpp).
struct ConversationLog {
    std::deque<records::AgentEvent> events;
    std::size_t conversation_from = 0;  // the events before this index precede a cleared conversation
    std::size_t bytes = 0;              // the payloads' size as JSON text
};

struct CoordinatorState {
    std::vector<records::AgentConfig> agents;
    std::vector<records::LinkConfig> links;
    std::vector<records::ScheduleLink> schedules;
    std::map<std::string, std::int64_t> fired_schedules;   // schedule id -> the next value last handled
    std::deque<records::AgentEvent> history;               // the last kept events, oldest first
    std::map<std::string, ConversationLog> conversations;  // by instance id
    std::map<std::string, CoordinatedSession> sessions;
    std::map<std::string, ReviewGroup> groups;     // joint review and test rounds, by group id
    std::map<std::string, FlowState> flows;        // by root id
    std::map<std::string, std::uint8_t> forwards;  // automatic forwards made per root id
    std::map<std::string, nlohmann::json> limits;  // the last usage-limit reading per tool
    std::map<std::string, WorkerRecord> workers;   // by worker id, also its session's key
    // Instances whose isolated folder git is merging or discarding: their queue waits.
    std::set<std::string> worktree_busy;
    // Each agent's folder as the page configured it, beside its effective cwd
    // (which points into the isolated folder when there is one).
    std::map<std::string, std::string> main_folders;
    // agent_start calls under way, per instance: a terminal of the instance may
    // not start meanwhile.
    std::map<std::string, int> opening;
    // Set by coordinator_shutdown: no adapter starts and no event leaves after it.
    bool shut_down = false;
};

class CoordinatorLock;

// Takes one event an adapter reported, under the held lock; `diff` is the
// folder diff of a successful result, empty otherwise.
using AdapterEventHandler =
    std::function<void(CoordinatorLock& lock, const std::string& instance_id, const std::string& token,
                       const std::string& type, nlohmann::json payload, const std::string& diff)>;

// What a Coordinator is built with; fixed for its life.
struct CoordinatorEnv {
    // Hands an agent event to the page; must not block on the page's thread.
    std::function<void(const records::AgentEvent&)> sink;
    // Where each adapter's stream threads hand its events (adapter_event_handle):
    // the sessions that start those threads sit below what the events set off.
    // Required before a session starts.
    AdapterEventHandler adapter_events;
    std::filesystem::path scripts_dir;
    std::shared_ptr<const LaunchServices> services;
    // How long an interrupted turn may take to stop before the adapter is restarted.
    std::chrono::milliseconds watchdog_delay{12'000};
    // How long a closing adapter may take to end by itself.
    platform::StopTiming stop_timing{};
};

class Coordinator;

// The held lock, and through it the state (see Guarded for what poisons it).
// The events announced while it is held reach the sink once it is released,
// before its holder goes on.
class CoordinatorLock {
public:
    // A moved-from lock holds nothing and delivers nothing.
    CoordinatorLock(CoordinatorLock&& other) noexcept
        : coordinator_(other.coordinator_),
          held_(std::move(other.held_)),
          last_announced_(std::exchange(other.last_announced_, 0)) {}
    CoordinatorLock(const CoordinatorLock&) = delete;
    CoordinatorLock& operator=(const CoordinatorLock&) = delete;
    ~CoordinatorLock();

    CoordinatorState& state() { return *held_; }
    CoordinatorState* operator->() { return &*held_; }
    Coordinator& coordinator() { return *coordinator_; }

    // Queues an event for the sink, behind every event announced before it,
    // and gives it the next number.
    void announce(records::AgentEvent event);
    // The number of the last event announced: the state already holds what
    // every event up to it did, and no later one.
    std::uint64_t announced() const;

private:
    friend class Coordinator;
    CoordinatorLock(Coordinator& coordinator, Guarded<CoordinatorState>::Held held)
        : coordinator_(&coordinator), held_(std::move(held)) {}

    Coordinator* coordinator_;
    Guarded<CoordinatorState>::Held held_;
    std::uint64_t last_announced_ = 0;  // the outbox number of this holder's last event
};

class Coordinator : public std::enable_shared_from_this<Coordinator> {
public:
    explicit Coordinator(CoordinatorEnv env) : env_(std::move(env)) {}

    // Blocks for the mutex; nullopt when an earlier holder failed inside.
    std::optional<CoordinatorLock> lock();
    // The same whatever an earlier holder left behind: only for the exit
    // clean-up, which must end every process.
    CoordinatorLock lock_ignoring_poison();

    const CoordinatorEnv& env() const { return env_; }
    DetachedThreads& threads() { return threads_; }

private:
    friend class CoordinatorLock;

    // Hands the announced events to the sink in announcement order, never
    // under the state's lock; returns once event `last` has been handed over.
    void deliver_until(std::uint64_t last);

    Guarded<CoordinatorState> state_;
    const CoordinatorEnv env_;
    DetachedThreads threads_;

    // The outbox: filled under the state's lock, emptied by one thread at a time.
    std::mutex outbox_mutex_;
    std::condition_variable outbox_changed_;
    std::deque<records::AgentEvent> outbox_;
    std::uint64_t announced_ = 0;  // events numbered from 1 as they enter the outbox
    std::uint64_t delivered_ = 0;
    bool delivering_ = false;
};

// Builds the Coordinator and offers it to the process-wide slot.
std::shared_ptr<Coordinator> coordinator_new(CoordinatorEnv env);

// The process-wide set-once slot: the first Coordinator offered, or null.
std::shared_ptr<Coordinator> coordinator_slot();

}  // namespace kestrova::orchestrator
