#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app_handle.hpp"
#include "base/guarded.hpp"
#include "base/secure_random.hpp"
#include "records/board.hpp"
#include "storage/board_rules.hpp"
#include "storage/file_stamp.hpp"
#include "storage/storage_error.hpp"

// Every workspace's board, in memory and in "boards.json": a managed state
// that is unavailable until the setup step loads it. Every change goes
// through one transaction: copy out, change, put back, save the whole file,
// put the old board back when the save fails. A file someone else wrote
// since the store last read or wrote it is read again before its boards are
// used, so a change is made on top of it and never writes over it.
namespace kestrova::storage {

inline constexpr const char* kBoardNotReady = "O quadro ainda não está disponível.";
inline constexpr const char* kBoardsUnreadable =
    "Não foi possível ler os quadros salvos. O arquivo foi preservado e o salvamento está bloqueado para evitar "
    "perda de dados.";

struct BoardStoreState {
    bool loaded = false;
    std::optional<std::filesystem::path> file;  // none: boards live in memory only
    records::BoardsMap boards;
    // The file is there but could not be read: nothing is written over it
    // until a read succeeds.
    bool file_unread = false;
    // The file as the store last read or wrote it.
    std::optional<FileStamp> disk_stamp;
    // The program is ending: nothing is written any more.
    bool closed = false;
    // Carries the "kestrova-board" events; the first load's handle stays.
    std::optional<app::AppHandle> events;
};

class BoardStore {
public:
    // Runs `work` under the store's lock (see Guarded::with); unavailable
    // before the load.
    template <class F>
    decltype(auto) with_state(F&& work) {
        return state_.with<StorageError>([&](BoardStoreState& state) -> decltype(auto) {
            if (!state.loaded) throw StorageError(kBoardNotReady);
            // New ids come from the secure random source; its failure is a
            // refusal like any other, taken before the board changed.
            try {
                return work(state);
            } catch (const RandomSourceError&) {
                throw StorageError(kRandomFailed);
            }
        });
    }

    // The first load wins.
    void load(std::optional<std::filesystem::path> file, std::optional<app::AppHandle> events);

    // For the program's end: waits for the change under way and refuses
    // every later one, also where an earlier holder broke the lock.
    void close();

private:
    Guarded<BoardStoreState> state_;
};

// The setup step: "boards.json" in the application data folder (memory only
// when that folder cannot be resolved). Never fails. It also fills the
// process-wide slot.
void board_store_load(const app::AppHandle& app);

// The loaded store, for those who act outside a command (agent tools, launch
// setup, task cards); null before the setup step.
BoardStore* board_store_slot();

// Reads the workspace's board, inserting a default one when it has none.
// What the file holds is taken first when someone else wrote it since.
records::Board& board_read(BoardStoreState& state, const std::string& workspace);

using BoardChange = std::function<BoardResult<std::string>(records::Board&)>;

// Steps of a change with the lock held: the workspace check, `change` on a
// copy, then the save with its rollback. Answers what `change` answered;
// throws StorageError with the refusal or "Não foi possível salvar o quadro: {}".
std::string board_change_locked(BoardStoreState& state, const std::string& workspace, const BoardChange& change);

// The whole transaction, lock included; the caller emits the event after it.
std::string board_change(BoardStore& store, const std::string& workspace, const BoardChange& change);

// Saves every board; throws StorageError with the bare failure text, also
// when the file was written by someone else since the store read it.
void board_save(BoardStoreState& state);

// Emits "kestrova-board" {board, workspace}, built outside any change's lock.
// Does nothing when the store is unavailable or has no handle.
void board_event_emit(BoardStore& store, const std::string& workspace);

records::Board board_get(BoardStore& store, const std::string& workspace);
// The workspace's board, or none when it has none; never inserts one, so a
// read for search leaves no default board behind to be saved.
std::optional<records::Board> board_find(BoardStore& store, const std::string& workspace);
records::Board board_update(BoardStore& store, const std::string& workspace, const records::Action& action);
void board_remove(BoardStore& store, const std::string& workspace);
void board_import(BoardStore& store, const std::string& workspace, records::Board board);

// The board the agents' prompt names its columns from; a fresh default board
// when the store is unavailable.
records::Board board_columns_for_prompt(BoardStore* store, const std::string& workspace);

// The stored board as a JSON value for the export file, never inserting one;
// nothing when the store is unavailable or the workspace has no board.
std::optional<nlohmann::json> board_export_value(BoardStore* store, std::string_view workspace);

}  // namespace kestrova::storage
