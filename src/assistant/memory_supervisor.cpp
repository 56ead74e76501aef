#include "assistant/memory_supervisor.hpp"

#include <signal.h>

#include <optional>

#include "assistant/memory_env.hpp"
#include "platform/process.hpp"

namespace kestrova::assistant {

struct MemorySupervisor::State {
    SupervisorTiming timing;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> argv;
    pid_t pid = -1;
    bool watching = false;
    bool restart_asked = false;
    bool stopping = false;
    std::thread watcher;
};

namespace {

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
            if (restarts >= state->timing.restarts) break;
            ++restarts;
            if (state->wake.wait_for(lock, state->timing.delay, [&] { return state->stopping; })) break;
        }
        try {
            child.reset();
            child.emplace(launch(state->argv));
            state->pid = child->pid();
        } catch (const std::system_error&) {
            break;
        }
    }
    std::lock_guard lock(state->mutex);
    state->watching = false;
}

}  // namespace

MemorySupervisor::MemorySupervisor(SupervisorTiming timing) : state_(std::make_shared<State>()) {
    state_->timing = timing;
}

MemorySupervisor::~MemorySupervisor() {
    std::thread watcher;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (state_->pid > 0) ::kill(-state_->pid, SIGKILL);
        watcher = std::move(state_->watcher);
    }
    state_->wake.notify_all();
    if (watcher.joinable()) watcher.join();
}

MemorySupervisor& MemorySupervisor::shared() {
    static auto* supervisor = new MemorySupervisor();
    return *supervisor;
}

void MemorySupervisor::start(const std::vector<std::string>& argv) {
    std::unique_lock lock(state_->mutex);
    if (state_->watching) return;
    auto child = launch(argv);
    state_->argv = argv;
    state_->pid = child.pid();
    state_->watching = true;
    if (state_->watcher.joinable()) state_->watcher.detach();  // it has ended
    state_->watcher = std::thread(watch, state_, std::move(child));
    // The program's own watcher lives on with the server; a test's is joined.
    if (this == &shared()) state_->watcher.detach();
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
