/*
 * Builds the table of commands through which a page reaches the workspace store and the boards. A
 * handler finds its store in the application's state, calls the matching storage function and
 * turns the result into JSON text. A store that is not there yet ends the command with a
 * StorageError, except in the export, which looks for the board store itself. Saves and exports
 * also carry the secrets the user cleared, so that the storage functions work with the page's
 * latest wishes.
 */
#include "storage/storage_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/argument_kinds.hpp"
#include "base/compact_json.hpp"
#include "platform/vault.hpp"
#include "records/board.hpp"
#include "records/board_action.hpp"
#include "records/card_secret_clear.hpp"
#include "storage/board_store.hpp"
#include "storage/card_secret_vault.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_export.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"

namespace kestrova::storage {

namespace {

using nlohmann::json;
using namespace app;

// The handle found here ends with the function, so the returned reference relies on the
// application's state still holding the store.
WorkspaceStore& store(const CommandCall& call) {
    auto state = call.app.state<WorkspaceStore>();
    if (!state) throw StorageError(kPathNotReady);
    return *state;
}

BoardStore& boards(const CommandCall& call) {
    auto state = call.app.state<BoardStore>();
    if (!state) throw StorageError(kBoardNotReady);
    return *state;
}

// Marks a page sends with a save: values of other pages its change replaced,
// which the page that wrote them recognises. Relayed as they come, within bounds.
constexpr std::size_t kMaxReplacedMarks = 256;
// Counted in bytes, not letters: a mark of 40 two-byte letters is 80 bytes long and is dropped.
constexpr std::size_t kMaxMarkLength = 64;

// After a landed save that replaced values other pages wrote: every page hears
// which, and the one that wrote them says so to its user.
void announce_replaced(const CommandCall& call, const json& answer, const std::vector<std::string>& marks) {
    // A "stale" answer means the save did not land, so it replaced nothing and there is nothing to
    // announce.
    if (marks.empty() || answer.contains("stale")) return;
    json relayed = json::array();
    // A mark over the length is skipped without using up a place, and those past the count are
    // dropped: 300 short marks relay the first 256. The event goes out even when no mark is left.
    for (const auto& mark : marks)
        if (mark.size() <= kMaxMarkLength && relayed.size() < kMaxReplacedMarks) relayed.push_back(mark);
    // The answer is const, so reading "revision" cannot create it: an answer without "stale" must
    // carry it. The event has the same name as the one workspace_change_events sends; "replaced"
    // is what sets this one apart.
    call.app.emit("kestrova-workspaces", {{"revision", answer["revision"]}, {"replaced", std::move(relayed)}});
}

// The record writes its own JSON text here, without passing through a json value as the workspaces
// answers do.
std::string board_text(const records::Board& board) {
    std::string text;
    records::write_json(text, board);
    return text;
}

}  // namespace

// In each entry, the handler's parameters after the call stand in the order of args(); changing
// one means changing the other. A handler that gives text gives finished JSON, which is why the
// number and null answers are written out as text.
std::vector<CommandSpec> storage_commands() {
    return {
        command("workspaces_load", task, "object {state, recovered, revision}", args(),
                [](const CommandCall& call) { return compact_json(workspaces_load(store(call))); }),
        command("workspaces_secrets", task, "object {cards, unread, error?}", args(),
                [](const CommandCall& call) { return compact_json(workspaces_secrets(store(call))); }),
        command("workspaces_secrets_retry", task, "object {cards, reason?}", args(),
                [](const CommandCall& call) { return compact_json(card_secrets_keep(store(call), true)); }),
        command("workspaces_save", task, "object {revision, stale?, secretsUnstored?, secretsFile?}",
                args(any("snapshot"), number("revision"), optional_texts("replaced"), optional_text("tag"),
                     optional_text("after"), optional_boolean("closing"),
                     optional_record<std::vector<records::CardSecretClear>>("cleared", "list of CardSecretClear")),
                [](const CommandCall& call, json&& snapshot, std::uint64_t revision,
                   const std::optional<std::vector<std::string>>& replaced, const std::optional<std::string>& tag,
                   const std::optional<std::string>& after, std::optional<bool> closing,
                   const std::optional<std::vector<records::CardSecretClear>>& cleared) {
                    // The window's close waits for this save: a keyring that does not answer is not waited on,
                    // and what it has not taken is answered at once as left out.
                    std::optional<platform::VaultNoWait> at_once;
                    // The guard sits in an optional declared outside the condition so that it
                    // lasts until the handler ends and covers the save below. Without "closing",
                    // or with false, it is never created.
                    if (closing.value_or(false)) at_once.emplace();
                    // A missing tag or "after" goes on as empty text, and a missing "cleared" as
                    // no clears at all. The snapshot is moved into the save, so nothing below may
                    // read it.
                    const json answer = workspaces_save(store(call), std::move(snapshot), revision,
                                                        {tag.value_or(""), after.value_or("")},
                                                        cleared ? card_secret_clears(*cleared) : CardSecretClears{});
                    // Comes after the save, since it needs the answer's revision; a save that
                    // throws announces nothing.
                    if (replaced) announce_replaced(call, answer, *replaced);
                    return compact_json(answer);
                }),
        command("workspaces_history", task, "list of saved copies", args(),
                [](const CommandCall& call) { return compact_json(workspaces_history(store(call))); }),
        command("workspaces_history_read", task, "object {state, secretsUnread?}", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    return compact_json(workspaces_history_read(store(call), id));
                }),
        command("workspaces_history_clear", task, "number", args(),
                [](const CommandCall& call) { return std::to_string(workspaces_history_clear(store(call))); }),
        command("workspaces_export", task, "nothing or {warning}",
                args(text("path"), any("workspaces"),
                     optional_record<std::vector<records::CardSecretClear>>("cleared", "list of CardSecretClear")),
                [](const CommandCall& call, const std::string& path, const json& workspaces,
                   const std::optional<std::vector<records::CardSecretClear>>& cleared) {
                    // Looked up directly and not through boards(), which would throw: without a
                    // board store the export still goes on, and the lookup below passes on a null
                    // pointer.
                    auto board_store = call.app.state<BoardStore>();
                    // Holds board_store by reference, which is enough because workspaces_export
                    // calls it only while it runs.
                    const BoardLookup lookup = [&board_store](std::string_view id) {
                        return board_export_value(board_store.get(), id);
                    };
                    WorkspaceStore& workspace_store = store(call);
                    // Both are copied inside one with_state call, so they describe the same moment
                    // of the store. The export then works on the copies, and its vault questions
                    // and file write happen outside with_state.
                    const auto [unread, held] = workspace_store.with_state(
                        [](WorkspaceStoreState& state) { return std::pair(state.secrets.unread, state.secrets.held); });
                    // The page's clears of a save still on its way are the user's too.
                    const std::string warning =
                        workspaces_export(path, workspaces, lookup, workspace_store.vault(), unread,
                                          cleared ? card_secrets_cleared(held, card_secret_clears(*cleared)) : held);
                    // No warning is answered as a JSON null, so the page can test the answer
                    // itself.
                    return warning.empty() ? std::string("null") : compact_json(json{{"warning", warning}});
                }),
        command("workspaces_import", task, "object {workspaces, warning?}", args(text("path")),
                [](const CommandCall& call, const std::string& path) {
                    // The import takes only the store's vault. What it reads goes back to the page
                    // in the answer and is not put in the store here.
                    ImportedWorkspaces imported = workspaces_import(path, store(call).vault());
                    json answer{{"workspaces", std::move(imported.workspaces)}};
                    // The member is present only when there is something to say, as the answer's
                    // "warning?" tells.
                    if (!imported.warning.empty()) answer["warning"] = imported.warning;
                    return compact_json(answer);
                }),
        command("board_get", task, "Board", args(text("workspace")),
                [](const CommandCall& call, const std::string& workspace) {
                    return board_text(board_get(boards(call), workspace));
                }),
        command("board_find", task, "Board or null", args(text("workspace")),
                [](const CommandCall& call, const std::string& workspace) {
                    // Unlike board_get above, this one can answer that there is no board, which
                    // the page receives as null.
                    const auto board = board_find(boards(call), workspace);
                    return board ? board_text(*board) : std::string("null");
                }),
        command("board_update", task, "Board", args(text("workspace"), record<records::Action>("action", "Action")),
                [](const CommandCall& call, const std::string& workspace, const records::Action& action) {
                    return board_text(board_update(boards(call), workspace, action));
                }),
        command("board_remove", task, "nothing", args(text("workspace")),
                [](const CommandCall& call, const std::string& workspace) { board_remove(boards(call), workspace); }),
        command("board_import", task, "nothing", args(text("workspace"), record<records::Board>("board", "Board")),
                [](const CommandCall& call, const std::string& workspace, const records::Board& board) {
                    board_import(boards(call), workspace, board);
                }),
    };
}

}  // namespace kestrova::storage
