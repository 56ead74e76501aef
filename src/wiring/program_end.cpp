#include "wiring/program_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "base/thread_group.hpp"
#include "storage/board_store.hpp"
#include "storage/workspace_store.hpp"

namespace kestrova::wiring {

namespace {

[[noreturn]] void end_with_output_flushed() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

bool program_threads_left(bool tasks_ended) { return !tasks_ended || ThreadGroup::any_running(); }

void program_end_now(const app::AppHandle& app) {
    // Both locks are held to the end: a save under way finishes, and no other starts.
    std::unique_lock<std::mutex> workspace_turn;
    if (auto store = app.state<storage::WorkspaceStore>()) workspace_turn = store->take_turn();
    if (auto* boards = storage::board_store_slot()) {
        try {
            boards->with_state([](storage::BoardStoreState&) -> bool { end_with_output_flushed(); });
        } catch (...) {
            // not loaded, or its lock broken: nothing of it is being written
        }
    }
    end_with_output_flushed();
}

}  // namespace kestrova::wiring
