#include "orchestrator/sessions/session_stop.hpp"

#include <thread>
#include <vector>

#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/adapters/adapter_process.hpp"

namespace kestrova::orchestrator {

namespace {

const nlohmann::json& close_command() {
    static const nlohmann::json command = {{"type", "close"}};
    return command;
}

}  // namespace

void adapter_process_release(Coordinator& coordinator, std::unique_ptr<platform::ChildProcess> child) {
    if (!child) return;
    // A refused start drops the child, whose end kills and reaps its tree.
    (void)coordinator.threads().start(
        [child = std::move(child), timing = coordinator.env().stop_timing]() { adapter_process_stop(*child, timing); });
}

void session_adapter_close(CoordinatorLock& lock, CoordinatedSession& session) {
    (void)adapter_send_json(session.commands, close_command());
    // Nothing follows "close": the writer ends once it is written, closing the adapter's input.
    session.commands.close();
    adapter_process_release(lock.coordinator(), std::move(session.child));
    session.token.clear();
}

void session_work_reset(CoordinatorLock& lock, CoordinatedSession& session, bool close) {
    session.current_task.reset();
    session.queue.clear();
    session.ready = false;
    session.approvals.clear();
    session.turn_cancelled = false;
    session.delivered_diffs.clear();
    session.last_root.reset();
    session.background_tasks.clear();
    session.auto_turn = false;
    session.background_chats.clear();
    session.background_done_chat.reset();
    session.auto_turn_chat.reset();
    session.pending_account_choice.reset();
    if (close) session_adapter_close(lock, session);
}

void coordinator_shutdown(Coordinator& coordinator) {
    std::vector<std::unique_ptr<platform::ChildProcess>> children;
    {
        // Even a poisoned Coordinator still holds valid process handles, and no
        // tool may outlive the program.
        auto lock = coordinator.lock_ignoring_poison();
        CoordinatorState& state = lock.state();
        state.shut_down = true;
        for (auto& [id, session] : state.sessions) {
            // Stopped here and waited for, not on threads of their own.
            if (session.child) children.push_back(std::move(session.child));
            session_adapter_close(lock, session);
        }
    }
    std::vector<std::thread> stops;
    for (auto& child : children)
        stops.emplace_back([&child, timing = platform::exit_stop_timing(coordinator.env().stop_timing)] {
            adapter_process_stop(*child, timing);
        });
    for (auto& stop : stops) stop.join();
    // Watchdogs wake and do nothing; the stream threads end with their pipes.
    coordinator.threads().stop();
    coordinator.threads().wait_all(kThreadsExitWait);
}

}  // namespace kestrova::orchestrator
