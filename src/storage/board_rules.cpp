/*
 * Applies changes to a board held in memory and answers with a value or a refusal worded for the
 * user. board_apply_action picks the handler by the action's type; the start and the end of a task
 * go through the same card move and comment functions, so the caps on kept entries hold there too.
 * Cards name their column by id, and all cards share one list, whose order is also the order
 * within each column.
 */
#include "storage/board_rules.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "base/unicode_trim.hpp"
#include "base/unix_time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace kestrova::storage {

namespace {

using records::Board;
using records::Card;
using records::Column;

// In bytes, while the field limits count characters, so accented text is cut after fewer
// characters.
constexpr std::size_t kConcludeTextBytes = 600;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "ção" has 5 bytes, 2 of them
// continuations, which gives 3. The text is not validated.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The pointer goes into the board's own vector, so adding, removing or moving columns makes it
// stale.
Column* find_column(Board& board, std::string_view id) {
    auto it = std::find_if(board.columns.begin(), board.columns.end(), [&](const Column& c) { return c.id == id; });
    return it == board.columns.end() ? nullptr : &*it;
}

// As with columns, the pointer does not outlive an insert or erase in board.cards; board_move_card
// does both.
Card* find_card(Board& board, std::string_view id) {
    auto it = std::find_if(board.cards.begin(), board.cards.end(), [&](const Card& c) { return c.id == id; });
    return it == board.cards.end() ? nullptr : &*it;
}

template <class T>
void keep_newest(std::vector<T>& items) {
    // New entries are appended, so the oldest stand in front: with 201 entries, the first one
    // goes.
    if (items.size() > kKeptPerCard) items.erase(items.begin(), items.end() - kKeptPerCard);
}

BoardRefusal description_too_long() {
    return {fmt::format("A descrição passa do limite de {} caracteres.", kDescriptionLimit)};
}

// How many replaced edits of a field a card remembers.
constexpr std::size_t kBoardReplacedKept = 16;

// Applies the patch's fields in order; the first refusal ends it. A typed
// text field (title, description) is written unless a later edit of it is
// stored: the later edit wins, by the time of each side's last key (`at`; one
// without a time is timed as it comes). Where it was typed over another value
// than the one it replaces, that value's edit is named as replaced, for the
// page that made it to say so.
BoardResult<std::string> update_card(Board& board, const records::Action::UpdateCard& update) {
    Card* card = find_card(board, update.card);
    if (!card) return BoardRefusal{kNoCard};
    const records::CardInput& patch = update.patch;
    // A zero time means the edit came without one; the current time stands in for it.
    const std::uint64_t at = update.at != 0 ? update.at : unix_time_ms();
    // True when the patch may be written: no edit of the field is stored, or the stored one is not
    // newer. With 1000 stored, a patch timed 1000 is written and one timed 999 is skipped without
    // a refusal.
    auto later = [&](const std::string& name) {
        auto stored = card->edited.find(name);
        return stored == card->edited.end() || stored->second <= at;
    };
    // Records an edit just made. `seen` is the value the text was typed over and `before` the one
    // it displaced. If the title was edited to "B" at 1000 and a patch typed over "A" comes at
    // 1200, the two differ, so 1000 joins the replaced times and 1200 becomes the stored time.
    auto written = [&](const std::string& name, const std::optional<std::string>& seen, const std::string& before) {
        auto stored = card->edited.find(name);
        if (seen && *seen != before && stored != card->edited.end()) {
            std::vector<std::uint64_t>& replaced = card->replaced[name];
            replaced.push_back(stored->second);
            if (replaced.size() > kBoardReplacedKept) replaced.erase(replaced.begin());
        }
        card->edited[name] = at;
    };
    if (patch.title && later("title")) {
        auto title = board_text_field_check(*patch.title, kCardTitleLimit, "o título");
        if (auto* refusal = std::get_if<BoardRefusal>(&title)) return *refusal;
        // The old title is taken out in the same step that stores the new one, because written()
        // needs it for the comparison.
        std::string before = std::exchange(card->title, std::get<std::string>(title));
        written("title", update.seen.title, before);
    }
    if (patch.description && later("description")) {
        // A refusal here can follow a title already changed above, so the board must not be kept
        // after it. The length is taken before trimming, and blank text is accepted, unlike for
        // the title.
        if (characters(*patch.description) > kDescriptionLimit) return description_too_long();
        std::string before = std::exchange(card->description, std::string(unicode_trim(*patch.description)));
        written("description", update.seen.description, before);
    }
    // Priority and assignee have no stored edit time: whichever patch is applied last wins,
    // whatever its `at`.
    if (patch.priority) card->priority = *patch.priority;
    if (patch.assignee) card->assignee = *patch.assignee;
    return std::string();
}

BoardResult<std::string> delete_card(Board& board, std::string_view id) {
    auto it = std::find_if(board.cards.begin(), board.cards.end(), [&](const Card& c) { return c.id == id; });
    if (it == board.cards.end()) return BoardRefusal{kNoCard};
    board.cards.erase(it);
    return std::string();
}

BoardResult<std::string> add_column(Board& board, std::string_view name) {
    auto checked = board_text_field_check(name, kColumnNameLimit, "o nome da coluna");
    if (auto* refusal = std::get_if<BoardRefusal>(&checked)) return *refusal;
    if (board.columns.size() >= kColumnsLimit)
        return BoardRefusal{fmt::format("O quadro já tem {} colunas.", kColumnsLimit)};
    Column column{uuid_v4(), std::get<std::string>(checked), false};
    // New columns go in front of the first final one, or at the end when none is final. On the
    // default board that is between "Teste" and "Feito".
    auto before = std::find_if(board.columns.begin(), board.columns.end(), [](const Column& c) { return c.final; });
    // Copied now because the column is moved into the vector on the next step.
    std::string id = column.id;
    board.columns.insert(before, std::move(column));
    return id;
}

BoardResult<std::string> rename_column(Board& board, const records::Action::RenameColumn& rename) {
    auto checked = board_text_field_check(rename.name, kColumnNameLimit, "o nome da coluna");
    if (auto* refusal = std::get_if<BoardRefusal>(&checked)) return *refusal;
    Column* column = find_column(board, rename.column);
    if (!column) return BoardRefusal{kNoColumn};
    column->name = std::get<std::string>(checked);
    return std::string();
}

BoardResult<std::string> move_column(Board& board, const records::Action::MoveColumn& move) {
    auto it =
        std::find_if(board.columns.begin(), board.columns.end(), [&](const Column& c) { return c.id == move.column; });
    if (it == board.columns.end()) return BoardRefusal{kNoColumn};
    Column column = std::move(*it);
    board.columns.erase(it);
    // The index counts places among the remaining columns, since the moved one is already out.
    // With five columns, index 4 or more puts it last.
    const std::size_t at = std::min<std::uint64_t>(move.index, board.columns.size());
    board.columns.insert(board.columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    return std::string();
}

BoardResult<std::string> set_final(Board& board, std::string_view id) {
    // Checked before the loop, which would otherwise clear every final flag for an unknown id.
    if (!find_column(board, id)) return BoardRefusal{kNoColumn};
    for (Column& column : board.columns) column.final = column.id == id;
    return std::string();
}

// Leaves the flags alone when some column is already final, even if it is not the last.
void last_final_when_none(Board& board) {
    if (board.columns.empty()) return;
    if (std::none_of(board.columns.begin(), board.columns.end(), [](const Column& c) { return c.final; }))
        board.columns.back().final = true;
}

BoardResult<std::string> delete_column(Board& board, const records::Action::DeleteColumn& removal) {
    if (!find_column(board, removal.column)) return BoardRefusal{kNoColumn};
    if (board.columns.size() == 1) return BoardRefusal{"O quadro precisa de pelo menos uma coluna."};
    // A destination is needed only when the column holds cards; for an empty column it is ignored,
    // even if unknown. Moved cards keep their place in the shared list, so they may fall between
    // the destination's own cards, and they get no history entry.
    if (board_cards_in(board, removal.column) > 0) {
        if (!removal.destination || *removal.destination == removal.column)
            return BoardRefusal{"Escolha para qual coluna vão os cards desta coluna."};
        if (!find_column(board, *removal.destination)) return BoardRefusal{kNoColumn};
        for (Card& card : board.cards)
            if (card.column == removal.column) card.column = *removal.destination;
    }
    std::erase_if(board.columns, [&](const Column& c) { return c.id == removal.column; });
    // The column removed may have been the final one: deleting "Feito" from the default board
    // makes "Teste" final.
    last_final_when_none(board);
    return std::string();
}

// Fits the functions that answer BoardOk to board_apply_action's result, where an empty string
// means success with no new id.
template <class T>
BoardResult<std::string> without_value(BoardResult<T> result) {
    if (auto* refusal = std::get_if<BoardRefusal>(&result)) return *refusal;
    return std::string();
}

}  // namespace

Board board_default() {
    Board board;
    for (const char* name : {"A fazer", "Em andamento", "Revisão", "Teste", "Feito"})
        board.columns.push_back(Column{uuid_v4(), name, false});
    board.columns.back().final = true;
    return board;
}

records::Author board_user() { return {}; }

std::size_t board_cards_in(const Board& board, std::string_view column_id, std::string_view except_card) {
    return static_cast<std::size_t>(std::count_if(board.cards.begin(), board.cards.end(), [&](const Card& c) {
        return c.column == column_id && (except_card.empty() || c.id != except_card);
    }));
}

BoardResult<std::string> board_text_field_check(std::string_view value, std::size_t limit,
                                                std::string_view field_name) {
    const std::string_view trimmed = unicode_trim(value);
    if (trimmed.empty()) return BoardRefusal{fmt::format("Informe {}.", field_name)};
    // The limit applies to the trimmed text, and a text of exactly `limit` characters passes.
    if (characters(trimmed) > limit) {
        std::string name(field_name);
        // Turns "o título" into "O título" to open the sentence. Only the first byte is changed,
        // so this suits names that begin with an ASCII letter.
        if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return BoardRefusal{fmt::format("{} passa do limite de {} caracteres.", name, limit)};
    }
    return std::string(trimmed);
}

// Every check comes before the card is added, so a refusal leaves the board unchanged. A missing
// title is treated as blank and refused, while a missing priority becomes medium. The card goes to
// the end of the shared list, which makes it the last of its column.
BoardResult<std::string> board_create_card(Board& board, std::string_view column_id, const records::CardInput& input,
                                           const records::Author& author, std::string_view task) {
    if (!find_column(board, column_id)) return BoardRefusal{kNoColumn};
    auto title = board_text_field_check(input.title.value_or(""), kCardTitleLimit, "o título");
    if (auto* refusal = std::get_if<BoardRefusal>(&title)) return *refusal;
    if (input.description && characters(*input.description) > kDescriptionLimit) return description_too_long();
    Card card;
    card.id = uuid_v4();
    card.title = std::get<std::string>(title);
    card.description = std::string(unicode_trim(input.description.value_or("")));
    card.priority = input.priority.value_or(records::Priority::medium);
    card.column = std::string(column_id);
    card.assignee = input.assignee.value_or("");
    card.author = author;
    card.created = unix_time_ms();
    card.task = std::string(task);
    std::string id = card.id;
    board.cards.push_back(std::move(card));
    return id;
}

BoardResult<BoardOk> board_add_comment(Board& board, std::string_view card_id, std::string_view text,
                                       const records::Author& author) {
    auto checked = board_text_field_check(text, kCommentLimit, "o comentário");
    if (auto* refusal = std::get_if<BoardRefusal>(&checked)) return *refusal;
    Card* card = find_card(board, card_id);
    if (!card) return BoardRefusal{kNoCard};
    card->comments.push_back({uuid_v4(), author, std::get<std::string>(checked), unix_time_ms()});
    keep_newest(card->comments);
    return BoardOk{};
}

BoardResult<BoardOk> board_move_card(Board& board, std::string_view card_id, std::string_view column_id,
                                     std::size_t index, const records::Author& author) {
    const Column* target = find_column(board, column_id);
    if (!target) return BoardRefusal{kNoColumn};
    // An author with an agent set is not the user, and such authors may move cards neither into
    // nor out of a final column.
    const bool agent = !author.agent.empty();
    if (agent && target->final)
        return BoardRefusal{fmt::format("Só o usuário move cards para a coluna final \"{}\".", target->name)};
    auto it = std::find_if(board.cards.begin(), board.cards.end(), [&](const Card& c) { return c.id == card_id; });
    if (it == board.cards.end()) return BoardRefusal{kNoCard};
    // Null when the card's column is not on the board; the card then counts as not being in a
    // final column.
    const Column* current = find_column(board, it->column);
    if (agent && current && current->final)
        return BoardRefusal{"Este card está na coluna final: só o usuário o tira de lá."};

    // The card leaves the list before its place is sought, so `index` counts only the others.
    // `target` and `current` stay valid because the columns are not touched.
    Card card = std::move(*it);
    board.cards.erase(it);
    // Finds where the card goes in the shared list. With cards X1, Y1, X2 and target column X,
    // index 1 stops at X2 and inserts before it, while index 5 runs out and inserts just after X2.
    // A column without other cards leaves the place at the end of the list.
    auto place = board.cards.end();
    std::size_t seen = 0;
    for (auto at = board.cards.begin(); at != board.cards.end(); ++at) {
        if (at->column != target->id) continue;
        if (seen == index) {
            place = at;
            break;
        }
        ++seen;
        place = at + 1;
    }
    // Reordering within one column is not recorded. An entry holds column names rather than ids,
    // with an empty name when the former column was not found.
    if (card.column != target->id) {
        card.history.push_back({current ? current->name : "", target->name, author, unix_time_ms()});
        keep_newest(card.history);
    }
    card.column = target->id;
    board.cards.insert(place, std::move(card));
    return BoardOk{};
}

BoardResult<std::string> board_apply_action(Board& board, const records::Action& action,
                                            const records::Author& author) {
    using A = records::Action;
    return std::visit(
        [&](const auto& a) -> BoardResult<std::string> {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::CreateCard>) {
                return board_create_card(board, a.column, a.card, author, "");
            } else if constexpr (std::is_same_v<T, A::UpdateCard>) {
                return update_card(board, a);
            } else if constexpr (std::is_same_v<T, A::DeleteCard>) {
                return delete_card(board, a.card);
            } else if constexpr (std::is_same_v<T, A::MoveCard>) {
                return without_value(board_move_card(board, a.card, a.column, a.index, author));
            } else if constexpr (std::is_same_v<T, A::Comment>) {
                return without_value(board_add_comment(board, a.card, a.text, author));
            } else if constexpr (std::is_same_v<T, A::AddColumn>) {
                return add_column(board, a.name);
            } else if constexpr (std::is_same_v<T, A::RenameColumn>) {
                return rename_column(board, a);
            } else if constexpr (std::is_same_v<T, A::MoveColumn>) {
                return move_column(board, a);
            } else if constexpr (std::is_same_v<T, A::SetFinal>) {
                return set_final(board, a.column);
            } else {
                // An action type without a branch above lands here and must be accepted as a
                // DeleteColumn, or the build fails.
                return delete_column(board, a);
            }
        },
        action.value);
}

BoardResult<BoardOk> board_card_begin(Board& board, std::string_view card_id, std::string_view instance_id) {
    Card* card = find_card(board, card_id);
    if (!card) return BoardRefusal{kNoCard};
    card->assignee = std::string(instance_id);
    // The instance is assigned even when the card does not move: with fewer than two columns, with
    // a final second column, or when the card is already there.
    if (board.columns.size() < 2 || board.columns[1].final || card->column == board.columns[1].id) return BoardOk{};
    const std::string second = board.columns[1].id;
    // The number of cards already in the column, used as index, places this one after them. Moving
    // as the user lets a card leave the final column, which an agent would be refused.
    return board_move_card(board, card_id, second, board_cards_in(board, second), board_user());
}

BoardResult<BoardOk> board_card_conclude(Board& board, std::string_view card_id, const records::Author& author,
                                         const TaskCardOutcome& outcome) {
    Card* card = find_card(board, card_id);
    if (!card) return BoardRefusal{kNoCard};
    std::string text(unicode_trim(outcome.text));
    // A text of exactly 600 bytes stays whole. The ellipsis is added after the cut, so it is not
    // counted in the limit.
    if (text.size() > kConcludeTextBytes) text = text.substr(0, utf8_floor(text, kConcludeTextBytes)) + "\u2026";
    std::string comment;
    if (!outcome.finished) {
        comment = "A tarefa não terminou: " + text;
    } else {
        comment = text.empty() ? "Tarefa concluída." : text;
        auto at = std::find_if(board.columns.begin(), board.columns.end(),
                               [&](const Column& c) { return c.id == card->column; });
        // Needs a following column, with neither of the two final. On the default board a card in
        // "Em andamento" goes on to "Revisão", but one in "Teste" stays, because "Feito" comes
        // next.
        if (at != board.columns.end() && !at->final && at + 1 != board.columns.end() && !(at + 1)->final) {
            const std::string next = (at + 1)->id;
            auto moved = board_move_card(board, card_id, next, board_cards_in(board, next), author);
            if (auto* refusal = std::get_if<BoardRefusal>(&moved)) return *refusal;
        }
    }
    // The card is looked up again by id: the move took it out of the vector and put it back, so
    // `card` may point at another one.
    return board_add_comment(board, card_id, comment, author);
}

BoardResult<BoardOk> board_import_repair(Board& board) {
    // Must come first, since the loop sends stray cards to the front column and needs one to
    // exist.
    if (board.columns.empty()) return BoardRefusal{"O quadro importado não tem colunas."};
    for (Card& card : board.cards)
        if (!find_column(board, card.column)) card.column = board.columns.front().id;
    last_final_when_none(board);
    return BoardOk{};
}

// Cuts "Pronto.\n\nCusto: US$ 1,25" down to "Pronto.". Comments by the user are left alone, even
// with the same ending.
void board_cost_suffix_clean(Board& board) {
    constexpr std::string_view marker = "\n\nCusto: ";
    for (Card& card : board.cards) {
        for (records::Comment& comment : card.comments) {
            if (comment.author.agent.empty()) continue;
            // The last marker is taken, so an earlier cost line within the text stays.
            const std::size_t at = comment.text.rfind(marker);
            if (at == std::string::npos) continue;
            const std::string_view rest = std::string_view(comment.text).substr(at + marker.size());
            // After "US$ " at least one character must follow, and only digits, commas and points
            // up to the end. "US$ 3 no total" is therefore no amount, and that comment stays
            // whole.
            const bool amount =
                rest.starts_with("US$ ") && rest.size() > 4 && std::all_of(rest.begin() + 4, rest.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '.';
                });
            if (rest == "não informado" || amount) comment.text.resize(at);
        }
    }
}

}  // namespace kestrova::storage
