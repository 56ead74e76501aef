/*
 * Keeps the workspaces' boards in one map and mirrors that map to a single JSON file. Callers
 * enter through with_state, which holds the lock while a lambda works on the shared state, and
 * refresh takes in outside writes before the map is looked at. Changes meet in
 * board_change_locked, which works on a copy and hands the whole map to board_save. Events leave
 * after the lock is released, built from a board copied under it. The load has to run first,
 * because with_state refuses until then.
 */
#include "storage/board_store.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "base/unicode_trim.hpp"
#include "base/unix_time.hpp"
#include "platform/data_folders.hpp"
#include "storage/atomic_write.hpp"
#include "storage/boards_file.hpp"

namespace kestrova::storage {

namespace fs = std::filesystem;
using records::Board;

namespace {

constexpr const char* kInvalidWorkspace = "Workspace inválido.";
constexpr const char* kBoardsChanged =
    "O arquivo de quadros foi mudado por outro programa durante esta mudança; tente de novo.";

// Trimming serves the test alone, so "  " is refused while an accepted workspace keeps its exact
// text as the map key.
void check_workspace(const std::string& workspace) {
    if (unicode_trim(workspace).empty()) throw StorageError(kInvalidWorkspace);
}

// Takes what the file holds into `state`, as the load does.
void take_file(BoardStoreState& state, const fs::path& file) {
    // Taken before the read: what is written meanwhile is the next look's to find.
    state.disk_stamp = file_stamp(file);
    BoardsFileRead read = boards_file_read(file);
    // An unreadable or bad file yields an empty map, so the loop below then leaves the boards in
    // memory as they are. The flag is set on each read, which lets one successful read lift the
    // block on saving.
    state.file_unread = read.state == BoardsFileState::unreadable;
    if (read.state == BoardsFileState::bad) boards_file_set_aside(file, unix_time_ms());
    // The file's boards win over the default boards read while it was unreadable.
    for (auto& [id, board] : read.boards) state.boards[id] = std::move(board);
}

// The file is read again before the boards are used when it could not be
// read before (its boards are not lost to the defaults the next save would
// write) or when someone else wrote it since (a change is made on top of
// theirs).
void refresh(BoardStoreState& state) {
    if (!state.file) return;
    // A missing stamp also forces a read, since there is nothing to compare the file with.
    if (state.file_unread || !state.disk_stamp || written_since(state.disk_stamp, file_stamp(*state.file)))
        take_file(state, *state.file);
}

// Turns a rule's refusal into the exception that the store's callers catch, carrying the same
// message.
std::string value_or_throw(BoardResult<std::string> result) {
    if (auto* refusal = std::get_if<BoardRefusal>(&result)) throw StorageError(refusal->message);
    return std::get<std::string>(std::move(result));
}

std::atomic<BoardStore*> loaded_store{nullptr};

}  // namespace

// The handle is handled before the `loaded` test, so a later load can still supply one when the
// first had none, while the file and boards of the first load stay. `loaded` is set last, after
// the file has been taken in.
void BoardStore::load(std::optional<fs::path> file, std::optional<app::AppHandle> events) {
    state_.with<StorageError>([&](BoardStoreState& state) {
        if (!state.events) state.events = std::move(events);
        if (state.loaded) return;
        state.file = std::move(file);
        if (state.file) take_file(state, *state.file);
        state.loaded = true;
    });
}

void BoardStore::close() { state_.lock_ignoring_poison()->closed = true; }

void board_store_load(const app::AppHandle& app) {
    auto store = app.state<BoardStore>();
    if (!store) return;
    std::optional<fs::path> file;
    try {
        // When the folder cannot be resolved, `file` stays empty, and board_save later returns
        // without writing.
        file = platform::app_data_dir() / "boards.json";
    } catch (const platform::DataFolderError&) {
    }
    store->load(std::move(file), app);
    // The exchange succeeds only while the slot is null, so a repeated setup leaves the first
    // pointer in place.
    BoardStore* empty = nullptr;
    // The managed state lives as long as the program, so the slot may point at it.
    loaded_store.compare_exchange_strong(empty, store.get());
}

BoardStore* board_store_slot() { return loaded_store.load(); }

// The reference points into the shared map, so it may be used only while the lock is held. An
// inserted default is not saved here; it reaches the disk with the next successful save of the
// map.
Board& board_read(BoardStoreState& state, const std::string& workspace) {
    refresh(state);
    auto found = state.boards.find(workspace);
    if (found != state.boards.end()) return found->second;
    return state.boards.emplace(workspace, board_default()).first->second;
}

// The order of the checks matters: a closed store refuses even in memory-only mode, and an unread
// file is refused before its stamp is compared.
void board_save(BoardStoreState& state) {
    if (state.closed) throw StorageError(kProgramEnding);
    if (!state.file) return;
    if (state.file_unread) throw StorageError(kBoardsUnreadable);
    // The refresh at the start of a change does not cover a write that lands while the change
    // runs, so the stamp is compared once more just before writing.
    if (written_since(state.disk_stamp, file_stamp(*state.file))) throw StorageError(kBoardsChanged);
    workspace_atomic_write(*state.file, boards_file_text(state.boards));
    // Without the new stamp the store's own write would look like someone else's at the next
    // refresh.
    state.disk_stamp = file_stamp(*state.file);
}

std::string board_change_locked(BoardStoreState& state, const std::string& workspace, const BoardChange& change) {
    check_workspace(workspace);
    Board& stored = board_read(state, workspace);
    Board copy = stored;
    // A refusal throws here, before the exchange, so the half-changed copy is dropped and the
    // stored board stays untouched.
    std::string answer = value_or_throw(change(copy));
    // The new board must be in the map before the save, because board_save writes the map and not
    // the copy. The old one is kept for the rollback.
    Board previous = std::exchange(stored, std::move(copy));
    try {
        board_save(state);
    } catch (const StorageError& e) {
        state.boards[workspace] = std::move(previous);
        throw StorageError(std::string("Não foi possível salvar o quadro: ") + e.what());
    }
    return answer;
}

std::string board_change(BoardStore& store, const std::string& workspace, const BoardChange& change) {
    return store.with_state([&](BoardStoreState& state) { return board_change_locked(state, workspace, change); });
}

// Handle and board are copied out under the lock and the emit runs after it, so a listener is not
// called with the lock held. Failures are swallowed because the change that led here is already
// saved.
void board_event_emit(BoardStore& store, const std::string& workspace) {
    std::optional<app::AppHandle> events;
    Board board;
    try {
        store.with_state([&](BoardStoreState& state) {
            if (!state.events) return;
            events = state.events;
            board = board_read(state, workspace);
        });
    } catch (const StorageError&) {
        return;
    }
    if (!events) return;
    try {
        events->emit("kestrova-board", {{"board", records::to_value(board)}, {"workspace", workspace}});
    } catch (const std::exception&) {
    }
}

// The lambda's deduced return type is Board, not a reference, so the copy is made before the lock
// is released.
Board board_get(BoardStore& store, const std::string& workspace) {
    return store.with_state([&](BoardStoreState& state) { return board_read(state, workspace); });
}

std::optional<Board> board_find(BoardStore& store, const std::string& workspace) {
    return store.with_state([&](BoardStoreState& state) -> std::optional<Board> {
        refresh(state);
        auto found = state.boards.find(workspace);
        if (found == state.boards.end()) return std::nullopt;
        return found->second;
    });
}

Board board_update(BoardStore& store, const std::string& workspace, const records::Action& action) {
    // Change and re-read share one lock, so the returned board cannot include another caller's
    // later change. The event takes the lock again and may already show one.
    Board after = store.with_state([&](BoardStoreState& state) {
        board_change_locked(state, workspace,
                            [&](Board& board) { return board_apply_action(board, action, board_user()); });
        return board_read(state, workspace);
    });
    board_event_emit(store, workspace);
    return after;
}

void board_remove(BoardStore& store, const std::string& workspace) {
    store.with_state([&](BoardStoreState& state) {
        refresh(state);
        // The entry stays removed even when the save fails: the workspace is gone.
        if (state.boards.erase(workspace) > 0) board_save(state);
    });
}

void board_import(BoardStore& store, const std::string& workspace, Board board) {
    store.with_state([&](BoardStoreState& state) {
        // Cleaning and repair run on the incoming board before the transaction, so an import that
        // cannot be repaired is refused without touching the stored board.
        board_cost_suffix_clean(board);
        auto repaired = board_import_repair(board);
        if (auto* refusal = std::get_if<BoardRefusal>(&repaired)) throw StorageError(refusal->message);
        board_change_locked(state, workspace, [&](Board& stored) -> BoardResult<std::string> {
            stored = std::move(board);
            return std::string();
        });
    });
    board_event_emit(store, workspace);
}

// A missing store and a refusing one both fall back to the default, so building a prompt does not
// fail for lack of a board.
Board board_columns_for_prompt(BoardStore* store, const std::string& workspace) {
    if (!store) return board_default();
    try {
        return store->with_state([&](BoardStoreState& state) { return board_read(state, workspace); });
    } catch (const StorageError&) {
        return board_default();
    }
}

std::optional<nlohmann::json> board_export_value(BoardStore* store, std::string_view workspace) {
    if (!store) return std::nullopt;
    try {
        return store->with_state([&](BoardStoreState& state) -> std::optional<nlohmann::json> {
            refresh(state);
            auto found = state.boards.find(std::string(workspace));
            if (found == state.boards.end()) return std::nullopt;
            return records::to_value(found->second);
        });
    } catch (const StorageError&) {
        return std::nullopt;
    }
}

}  // namespace kestrova::storage
