/*
 * Ties a board card to the start and end of an agent's task. Both entry points pass a card rule to
 * change_and_emit, which runs it through board_change and emits the board only after the change
 * was saved. Refusals and save failures come back as a message, which the start returns and the
 * finish drops.
 */
#include "storage/board_task_cards.hpp"

#include "storage/board_store.hpp"

namespace kestrova::storage {

namespace {

// Runs the change and emits the board; the failure's message, if any.
std::optional<std::string> change_and_emit(BoardStore* store, const std::string& workspace,
                                           const std::function<BoardResult<BoardOk>(records::Board&)>& change) {
    if (!store) return std::string(kBoardNotReady);
    try {
        board_change(*store, workspace, [&](records::Board& board) -> BoardResult<std::string> {
            auto result = change(board);
            // The refusal is passed on in the result type board_change expects; it then throws it
            // as a StorageError, which the catch below turns back into text.
            if (auto* refusal = std::get_if<BoardRefusal>(&result)) return *refusal;
            return std::string();
        });
    } catch (const StorageError& e) {
        return std::string(e.what());
    }
    board_event_emit(*store, workspace);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> board_task_card_start(BoardStore* store, const std::string& workspace,
                                                 const std::string& card, const std::string& instance) {
    return change_and_emit(store, workspace,
                           [&](records::Board& board) { return board_card_begin(board, card, instance); });
}

void board_task_card_finish(BoardStore* store, const std::string& workspace, const std::string& card,
                            const std::string& instance, const std::string& name, const TaskCardOutcome& outcome) {
    change_and_emit(store, workspace, [&](records::Board& board) {
        return board_card_conclude(board, card, {instance, name}, outcome);
    });
}

}  // namespace kestrova::storage
