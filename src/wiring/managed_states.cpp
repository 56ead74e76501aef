#include "wiring/managed_states.hpp"

#include <nlohmann/json.hpp>

#include "app/pending_update.hpp"
#include "assistant/assistant.hpp"
#include "storage/board_store.hpp"
#include "storage/workspace_store.hpp"
#include "terminals/terminals.hpp"
#include "wiring/program_threads.hpp"

namespace kestrova::wiring {

void register_managed_states(const AppHandle& app) {
    auto terminals = std::make_shared<terminals::Terminals>();
    // Every page hears where an instance's terminal runs, also one it does not show.
    terminals->on_change([app](const std::string& id, bool running) {
        app.emit("kestrova-terminals", {{"id", id}, {"running", running}});
    });
    app.manage(std::move(terminals));
    app.manage(std::make_shared<app::PendingUpdate>());
    app.manage(std::make_shared<assistant::Assistant>());
    app.manage(std::make_shared<storage::WorkspaceStore>());
    app.manage(std::make_shared<storage::BoardStore>());
    app.manage(std::make_shared<ProgramThreads>());
}

}  // namespace kestrova::wiring
