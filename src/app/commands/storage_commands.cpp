/*
 * Connects the workspace commands to the storage functions. Each handler reads its arguments,
 * calls one storage function and returns JSON text, since that is what a reply carries. Handlers
 * that touch the saved workspaces first fetch the store from the app state; export and import work
 * on a file path and the system vault instead. The workspace handlers are wrapped so that a
 * storage failure leaves as a command error.
 */
#include <nlohmann/json.hpp>

#include "app/commands/command_error.hpp"
#include "app/commands/command_handlers.hpp"
#include "app/commands/command_table.hpp"
#include "platform/vault.hpp"
#include "storage/board_export.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_export.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"

// The workspaces_* commands: the workspace store, its history copies and the
// export file.
namespace kestrova::app {

namespace {

using nlohmann::json;

// Compact output on one line. Invalid UTF-8 is replaced with U+FFFD, where the default handler
// would throw and lose the whole reply.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A storage failure is the command's rejection text, unchanged.
template <class F>
Handler storage_handler(F body) {
    // `body` is captured by copy because the handler runs long after storage_handler has returned.
    return [body](const CommandCall& call) -> std::string {
        try {
            return body(call);
        } catch (const storage::StorageError& e) {
            throw CommandError(e.what());
        }
    };
}

storage::WorkspaceStore& store(const CommandCall& call) {
    auto state = call.app.state<storage::WorkspaceStore>();
    // Without a registered store the call is rejected here, before any storage function runs.
    if (!state) throw CommandError(storage::kPathNotReady);
    return *state;
}

}  // namespace

void bind_storage_commands(CommandTable& table) {
    table.bind("workspaces_load",
               storage_handler([](const CommandCall& call) { return dump(storage::workspaces_load(store(call))); }));
    // The storage call gives the page nothing back, so the reply is the JSON literal null; an
    // empty string would not be valid JSON.
    table.bind("workspaces_save", storage_handler([](const CommandCall& call) {
                   storage::workspaces_save(store(call), call.args.get<json>("snapshot"));
                   return std::string("null");
               }));
    table.bind("workspaces_history",
               storage_handler([](const CommandCall& call) { return dump(storage::workspaces_history(store(call))); }));
    table.bind("workspaces_history_read", storage_handler([](const CommandCall& call) {
                   return dump(storage::workspaces_history_read(store(call), call.args.get<std::string>("id")));
               }));
    // A decimal number is already valid JSON: a result of 3 is sent as the text 3.
    table.bind("workspaces_history_clear", storage_handler([](const CommandCall& call) {
                   return std::to_string(storage::workspaces_history_clear(store(call)));
               }));
    // Exports the workspaces the page sends, not those in the store, so it works even when no
    // store is registered.
    table.bind("workspaces_export", storage_handler([](const CommandCall& call) {
                   storage::workspaces_export(call.args.get<std::string>("path"), call.args.get<json>("workspaces"),
                                              storage::board_export_value, platform::system_vault());
                   return std::string("null");
               }));
    // The imported content only goes back to the page; the store is not passed in.
    table.bind(
        "workspaces_import", storage_handler([](const CommandCall& call) {
            return dump(storage::workspaces_import(call.args.get<std::string>("path"), platform::system_vault()));
        }));
    // No board is kept before the board commands exist, so a deleted
    // workspace never has one to remove.
    table.bind("board_remove", [](const CommandCall&) { return std::string("null"); });
}

}  // namespace kestrova::app
