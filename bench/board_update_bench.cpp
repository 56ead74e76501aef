// Time per board_update when the store holds 50 boards of 200 cards each,
// as a ratio to a bare atomic write of the same bytes (the floor: every
// change rewrites the whole file). Pass another parent folder as the first
// argument to measure on another disk.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "records/board_action.hpp"
#include "storage/atomic_write.hpp"
#include "storage/board_store.hpp"
#include "storage/boards_file.hpp"

namespace {

namespace fs = std::filesystem;
using kestrova::records::Action;
using kestrova::records::Board;

constexpr int kBoards = 50;
constexpr int kCards = 200;
constexpr int kRuns = 40;

// Builds board b on top of the default board. Cards go round the columns by c % 4, so the default
// board must have at least four; 200 cards put 50 in each of the first four.
Board full_board(int b) {
    Board board = kestrova::storage::board_default();
    for (int c = 0; c < kCards; ++c) {
        kestrova::records::Card card;
        // The board number is part of the id, as in "b3-c17", so no two cards in the whole store
        // share one.
        card.id = "b" + std::to_string(b) + "-c" + std::to_string(c);
        card.title = "Tarefa " + std::to_string(c);
        // A fixed 300 characters per card: over 50 boards of 200 cards, the descriptions alone
        // come to 3,000,000 bytes of the file.
        card.description = std::string(300, 'd');
        card.column = board.columns[c % 4].id;
        card.created = 1'700'000'000'000;
        card.comments.push_back({card.id + "-k", {"inst", "Agente"}, "Feito, veja o resultado.", 1});
        card.history.push_back({"A fazer", "Em andamento", {}, 2});
        // The move comes last because the comment's id above is built from card.id.
        board.cards.push_back(std::move(card));
    }
    return board;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (parent / "kestrova-board-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const fs::path file = root / "boards.json";

    kestrova::records::BoardsMap boards;
    for (int b = 0; b < kBoards; ++b) boards["w" + std::to_string(b)] = full_board(b);
    // The store is filled through a real file: the boards are written here, then load reads them
    // back.
    kestrova::storage::workspace_atomic_write(file, kestrova::storage::boards_file_text(boards));
    kestrova::storage::BoardStore store;
    store.load(file, std::nullopt);
    const std::string bytes = kestrova::storage::boards_file_text(boards);
    std::printf("boards.json: %zu bytes\n", bytes.size());

    // Taken once, before the timed runs, so the card and column ids chosen below follow the
    // starting order and not the order left by earlier moves.
    const Board w0 = kestrova::storage::board_get(store, "w0");
    const auto updates = kestrova::bench::timed_runs(kRuns, [&](int i) {
        // Run i names card i and column i % 4, so run 5 puts the sixth card at position 0 of the
        // second column. With 40 runs and 200 cards, no card is moved twice.
        const Action move{Action::MoveCard{w0.cards[i % kCards].id, w0.columns[i % 4].id, 0}};
        kestrova::storage::board_update(store, "w0", move);
    });
    // A file of its own in the same folder: the floor is measured on the same disk without
    // touching the store's boards.json.
    const fs::path floor_file = root / "floor.json";
    const auto writes =
        kestrova::bench::timed_runs(kRuns, [&](int) { kestrova::storage::workspace_atomic_write(floor_file, bytes); });
    const double update = kestrova::bench::median(updates);
    const double floor = kestrova::bench::median(writes);
    std::printf("board_update: median %.2f ms; bare atomic write of the same bytes: median %.2f ms; ratio %.2f\n",
                update, floor, update / floor);
    std::error_code ec;
    // The error_code form does not throw on a file system error, so a failed cleanup cannot spoil
    // a run whose figures are already printed.
    fs::remove_all(root, ec);
    return 0;
}
