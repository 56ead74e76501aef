#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "records/board.hpp"
#include "records/board_action.hpp"

// How a board changes: each operation works on a copy the caller holds and
// answers success or a Portuguese sentence; a refused copy is discarded by
// the caller, so a half-made change never reaches the store.
namespace kestrova::storage {

// Success, or the message of the refusal.
struct BoardRefusal {
    std::string message;
};

template <class T>
using BoardResult = std::variant<T, BoardRefusal>;

struct BoardOk {};

inline constexpr std::size_t kColumnNameLimit = 60;
inline constexpr std::size_t kCardTitleLimit = 200;
inline constexpr std::size_t kCommentLimit = 8000;
inline constexpr std::size_t kDescriptionLimit = 20000;
inline constexpr std::size_t kColumnsLimit = 20;
inline constexpr std::size_t kKeptPerCard = 200;

inline constexpr const char* kNoColumn = "Essa coluna não existe mais.";
inline constexpr const char* kNoCard = "Esse card não existe mais.";

// The five columns of a new board, each with a fresh id; "Feito" is final.
records::Board board_default();

// The user: empty agent and name.
records::Author board_user();

// Trimmed text, refused when blank ("Informe {}.") or longer than `limit`
// characters ("{} passa do limite de {} caracteres.").
BoardResult<std::string> board_text_field_check(std::string_view value, std::size_t limit, std::string_view field_name);

// The new card's id (or column's, for addColumn) is in the success.
BoardResult<std::string> board_apply_action(records::Board& board, const records::Action& action,
                                            const records::Author& author);

BoardResult<std::string> board_create_card(records::Board& board, std::string_view column_id,
                                           const records::CardInput& input, const records::Author& author,
                                           std::string_view task);
BoardResult<BoardOk> board_add_comment(records::Board& board, std::string_view card_id, std::string_view text,
                                       const records::Author& author);
// `index` is the card's place among the target column's other cards.
BoardResult<BoardOk> board_move_card(records::Board& board, std::string_view card_id, std::string_view column_id,
                                     std::size_t index, const records::Author& author);

// A task sent from the card starts: the instance takes it and it goes into
// the second column when that one is not final.
BoardResult<BoardOk> board_card_begin(records::Board& board, std::string_view card_id, std::string_view instance_id);

struct TaskCardOutcome {
    bool finished = true;
    std::string text;  // the final answer, or the reason it did not finish
};

// A task linked to the card ended: a finished one moves the card one column
// on (never into or out of a final column); both add a comment.
BoardResult<BoardOk> board_card_conclude(records::Board& board, std::string_view card_id, const records::Author& author,
                                         const TaskCardOutcome& outcome);

// Makes an imported board whole: refused without columns; cards of unknown
// columns go to the first one; the last column becomes final when none is.
BoardResult<BoardOk> board_import_repair(records::Board& board);

// Drops the cost line an agent's comment of older versions ended with.
void board_cost_suffix_clean(records::Board& board);

// Number of cards in the column, the moved one excluded when given.
std::size_t board_cards_in(const records::Board& board, std::string_view column_id, std::string_view except_card = {});

}  // namespace kestrova::storage
