/*
 * Keeps one server process going from a background thread while other threads start, stop or
 * restart it. start() launches the first child and hands it to watch(), which reaps it and
 * launches its successors. Both sides meet in State, whose mutex guards the shared fields: the
 * watcher owns the child, and callers only signal the pid published there. start() and stop() both
 * go through end_watch(), so one watcher is joined before another begins.
 */
#include "assistant/memory_supervisor.hpp"

#include <signal.h>

#include <optional>

#include "assistant/memory_env.hpp"
#include "platform/process.hpp"

namespace kestrova::assistant {

struct MemorySupervisor::State {
    SupervisorTiming timing;
    mutable std::mutex mutex;
    // The watcher waits on it for a stop or the end of its delay; stop() for
    // the watcher's end.
    std::condition_variable wake;
    std::vector<std::string> argv;
    pid_t pid = -1;
    bool watching = false;
    bool restart_asked = false;
    bool stopping = false;
    std::thread watcher;
};

namespace {

// How long an ended server may take to leave before it is killed.
constexpr std::chrono::seconds kStopGrace{5};

platform::ChildProcess launch(const std::vector<std::string>& argv) {
    platform::ProcessSpec server;
    server.argv = argv;
    server.env_set = memory_env_all();
    return platform::spawn_process(server);
}

// Waits for each child, then starts the next one while restarts remain.
void watch(const std::shared_ptr<MemorySupervisor::State>& state, platform::ChildProcess first) {
    std::optional<platform::ChildProcess> child(std::move(first));
    int restarts = 0;
    for (;;) {
        child->wait();
        std::unique_lock lock(state->mutex);
        state->pid = -1;
        if (state->stopping) break;
        if (state->restart_asked) {
            state->restart_asked = false;
        } else {
            // The count covers the whole watch and is not reset: with restarts = 3 the server runs
            // at most four times, restarts asked for aside.
            if (restarts >= state->timing.restarts) break;
            ++restarts;
            // wait_for gives up the mutex during the delay, so end_watch() can get in and cut it
            // short.
            if (state->wake.wait_for(lock, state->timing.delay, [&] { return state->stopping; })) break;
        }
        try {
            child.reset();
            // Launched with the mutex held, so end_watch() finds either no pid or the new child's.
            // A failed launch ends the watch without another try.
            child.emplace(launch(state->argv));
            state->pid = child->pid();
        } catch (const std::system_error&) {
            break;
        }
    }
    std::lock_guard lock(state->mutex);
    state->watching = false;
    state->wake.notify_all();
}

// Ends the watch: its child is asked to leave, then killed after the grace;
// returns once the watcher has ended.
void end_watch(MemorySupervisor::State& state) {
    std::thread watcher;
    {
        std::unique_lock lock(state.mutex);
        state.stopping = true;
        if (state.pid > 0) ::kill(-state.pid, SIGTERM);
        state.wake.notify_all();
        if (!state.wake.wait_for(lock, kStopGrace, [&] { return !state.watching; }) && state.pid > 0)
            ::kill(-state.pid, SIGKILL);
        watcher = std::move(state.watcher);
    }
    // Joined with the mutex released, because the watcher needs it to record its end.
    if (watcher.joinable()) watcher.join();
    std::lock_guard lock(state.mutex);
    state.stopping = false;
}

}  // namespace

MemorySupervisor::MemorySupervisor(SupervisorTiming timing) : state_(std::make_shared<State>()) {
    state_->timing = timing;
}

MemorySupervisor::~MemorySupervisor() { stop(); }

void MemorySupervisor::start(const std::vector<std::string>& argv) {
    std::lock_guard changing(changing_);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->watching && state_->pid > 0 && state_->argv == argv) return;
    }
    // This also joins a watcher that ended by itself; assigning a new thread over a joinable one
    // would terminate the program.
    end_watch(*state_);
    auto child = launch(argv);
    std::lock_guard lock(state_->mutex);
    state_->argv = argv;
    state_->pid = child.pid();
    state_->watching = true;
    // A request left from an ended watch would let the next unasked end skip the delay and the
    // count.
    state_->restart_asked = false;
    state_->watcher = std::thread(watch, state_, std::move(child));
}

void MemorySupervisor::stop() {
    std::lock_guard changing(changing_);
    end_watch(*state_);
}

bool MemorySupervisor::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->watching;
}

pid_t MemorySupervisor::pid() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid;
}

void MemorySupervisor::restart() {
    std::lock_guard lock(state_->mutex);
    if (state_->pid <= 0) return;
    state_->restart_asked = true;
    ::kill(-state_->pid, SIGTERM);
}

}  // namespace kestrova::assistant
