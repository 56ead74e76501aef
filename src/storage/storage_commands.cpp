#include "storage/storage_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/argument_kinds.hpp"
#include "platform/vault.hpp"
#include "records/board.hpp"
#include "records/board_action.hpp"
#include "storage/board_export.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_export.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"

namespace kestrova::storage {

namespace {

using nlohmann::json;
using namespace app;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

WorkspaceStore& store(const CommandCall& call) {
    auto state = call.app.state<WorkspaceStore>();
    if (!state) throw StorageError(kPathNotReady);
    return *state;
}

}  // namespace

std::vector<CommandSpec> storage_commands() {
    return {
        command("workspaces_load", task, "object {state, recovered}", args(),
                [](const CommandCall& call) { return dump(workspaces_load(store(call))); }),
        command("workspaces_save", task, "nothing", args(any("snapshot")),
                [](const CommandCall& call, const json& snapshot) { workspaces_save(store(call), snapshot); }),
        command("workspaces_history", task, "list of saved copies", args(),
                [](const CommandCall& call) { return dump(workspaces_history(store(call))); }),
        command("workspaces_history_read", task, "snapshot", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    return dump(workspaces_history_read(store(call), id));
                }),
        command("workspaces_history_clear", task, "number", args(),
                [](const CommandCall& call) { return std::to_string(workspaces_history_clear(store(call))); }),
        command("workspaces_export", task, "nothing", args(text("path"), any("workspaces")),
                [](const CommandCall&, const std::string& path, const json& workspaces) {
                    workspaces_export(path, workspaces, board_export_value, platform::system_vault());
                }),
        command("workspaces_import", task, "any JSON value", args(text("path")),
                [](const CommandCall&, const std::string& path) {
                    return dump(workspaces_import(path, platform::system_vault()));
                }),
        command("board_get", task, "Board", args(text("workspace"))),
        command("board_update", task, "Board", args(text("workspace"), record<records::Action>("action", "Action"))),
        // No board store is kept, so a deleted workspace has no board to remove.
        command("board_remove", task, "nothing", args(text("workspace")),
                [](const CommandCall&, const std::string&) {}),
        command("board_import", task, "nothing", args(text("workspace"), record<records::Board>("board", "Board"))),
    };
}

}  // namespace kestrova::storage
