#pragma once

#include <memory>

#include "storage/board_store.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::orchestrator::testing {

// The program's one board store, loaded once for the test program in a data
// folder of its own.
inline storage::BoardStore& test_boards() {
    static TempHome home;
    static app::testing::RecordingFrontend frontend;
    static app::AppHandle app = [] {
        app::AppHandle handle(frontend);
        handle.manage(std::make_shared<storage::BoardStore>());
        storage::board_store_load(handle);
        return handle;
    }();
    return *storage::board_store_slot();
}

}  // namespace kestrova::orchestrator::testing
