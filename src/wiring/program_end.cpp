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

void data_writes_close(const app::AppHandle& app) {
    if (auto store = app.state<storage::WorkspaceStore>()) store->close();
    if (auto boards = app.state<storage::BoardStore>()) boards->close();
}

void program_end_now(const app::AppHandle& app) {
    data_writes_close(app);
    end_with_output_flushed();
}

}  // namespace kestrova::wiring
