/*
 * Runs the card, column, comment and import rules on in-memory boards and checks both the
 * resulting board and the exact refusal text. Tests start from board_default or a small built
 * board, look ids up by column name because ids are fresh on each board, and then call a rule
 * directly or through board_apply_action. The rules edit the board passed in and answer with a
 * variant that may hold a BoardRefusal, which message turns into text. An empty Author stands for
 * the user, while kAgent stands for an agent, and several rules depend on that difference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.hpp"
#include "storage/board_rules.hpp"

// The board's editing rules on plain board copies.
namespace kestrova::storage {
namespace {

using records::Action;
using records::Author;
using records::Board;
using records::CardInput;

// The non-empty agent id is what makes the rules treat this author as an agent; tests pass {} to
// act as the user.
const Author kAgent{"inst-1", "Agente"};

// Gives "" for anything but a refusal, so comparing with "" is how the tests assert that a change
// was accepted. It is a template because the rules return different variants, some carrying a
// string on success.
std::string message(const auto& result) {
    if (auto* refusal = std::get_if<BoardRefusal>(&result)) return refusal->message;
    return "";
}

// Returns the id of the first column with that name, or "" when there is none, so a misspelt name
// shows up later as a refusal or a mismatch, not here.
std::string column_id(const Board& board, std::string_view name) {
    for (const auto& c : board.columns)
        if (c.name == name) return c.id;
    return "";
}

// std::get throws if the creation was refused, so a broken setup stops the test instead of handing
// back an unusable id.
std::string add_card(Board& board, std::string_view column, std::string title = "T") {
    return std::get<std::string>(board_create_card(board, column_id(board, column), {title, {}, {}, {}}, {}, ""));
}

// The reference points into board.cards. Look the card up again after a change to the board, since
// adding, moving or deleting cards can leave the old reference stale.
const records::Card& card(const Board& board, std::string_view id) {
    for (const auto& c : board.cards)
        if (c.id == id) return c;
    throw std::logic_error("no card");
}

// Cards of every column share one list, and the order within a column is their relative order in
// that list.
std::vector<std::string> titles_in(const Board& board, std::string_view column) {
    std::vector<std::string> titles;
    for (const auto& c : board.cards)
        if (c.column == column_id(board, column)) titles.push_back(c.title);
    return titles;
}

// Marks a final column with "*", so one list comparison checks names, order and the final mark
// together.
std::vector<std::string> column_names(const Board& board) {
    std::vector<std::string> names;
    for (const auto& c : board.columns) names.push_back(c.name + (c.final ? "*" : ""));
    return names;
}

// The count is of pieces, not bytes: repeat("é", 150) is 150 characters but 300 bytes in UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(BoardRules, DefaultBoardHasFiveColumnsWithFreshIds) {
    const Board a = board_default();
    EXPECT_EQ(column_names(a), (std::vector<std::string>{"A fazer", "Em andamento", "Revisão", "Teste", "Feito*"}));
    EXPECT_TRUE(a.cards.empty());
    for (const auto& c : a.columns) EXPECT_TRUE(uuid_shaped(c.id));
    // Two default boards share no first column id, so an id from one cannot be used on the other.
    EXPECT_NE(a.columns[0].id, board_default().columns[0].id);
}

TEST(BoardRules, TextLimitsCountCharactersAfterTrimming) {
    // The field name is passed with its lowercase article. It appears unchanged after "Informe"
    // and with a capital when it opens the sentence, as in "O título passa do limite".
    struct Case {
        std::string value;
        std::size_t limit;
        std::string field;
        std::string expected;  // stored text, or the message
        bool ok;
    };
    // The no-break space is trimmed like a tab or a space, while the space inside "a b" stays. The
    // 150 "é" take 300 bytes yet pass a limit of 200, which shows that characters are counted.
    const std::vector<Case> cases{
        {"  a b  ", 200, "o título", "a b", true},
        {" \t\u00a0 ", 200, "o título", "Informe o título.", false},
        {repeat("x", 200), 200, "o título", repeat("x", 200), true},
        {repeat("x", 201), 200, "o título", "O título passa do limite de 200 caracteres.", false},
        {repeat("é", 150), 200, "o título", repeat("é", 150), true},
        {repeat("n", 61), 60, "o nome da coluna", "O nome da coluna passa do limite de 60 caracteres.", false},
        {"", 8000, "o comentário", "Informe o comentário.", false},
    };
    for (const auto& c : cases) {
        auto result = board_text_field_check(c.value, c.limit, c.field);
        // When ok is set, std::get throws on a refusal, so an unexpected refusal ends the test.
        // The value's size in bytes is printed to tell the cases apart.
        EXPECT_EQ(c.ok ? std::get<std::string>(result) : message(result), c.expected) << c.value.size();
    }
}

TEST(BoardRules, CreateAndUpdateCards) {
    Board board = board_default();
    const std::string todo = column_id(board, "A fazer");
    struct Case {
        CardInput input;
        std::string refusal;
    };
    // The last case has 20000 letters and one trailing space: the space counts, giving 20001, so a
    // description is measured before any blanks are dropped. A title, by contrast, is trimmed
    // first.
    const std::vector<Case> cases{
        {{}, "Informe o título."},
        {{"  ", {}, {}, {}}, "Informe o título."},
        {{"ok", repeat("d", 20001), {}, {}}, "A descrição passa do limite de 20000 caracteres."},
        {{"ok", repeat("d", 20000) + " ", {}, {}}, "A descrição passa do limite de 20000 caracteres."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message(board_create_card(board, todo, c.input, {}, "")), c.refusal);
        // A refused creation must add nothing, which also lets the cases share one board.
        EXPECT_TRUE(board.cards.empty());
    }
    EXPECT_EQ(message(board_create_card(board, "nope", {"x", {}, {}, {}}, {}, "")), kNoColumn);

    // The blank description is stored as "", the title is trimmed, and the absent priority becomes
    // medium.
    const std::string id =
        std::get<std::string>(board_create_card(board, todo, {"  Título  ", "   ", {}, "someone"}, kAgent, "root-1"));
    // This reference is read in full before the next creation adds to the card list.
    const auto& made = card(board, id);
    EXPECT_EQ(made.title, "Título");
    EXPECT_EQ(made.description, "");
    EXPECT_EQ(made.priority, records::Priority::medium);
    EXPECT_EQ(made.assignee, "someone");
    EXPECT_EQ(made.author.agent, "inst-1");
    EXPECT_EQ(made.task, "root-1");
    EXPECT_GT(made.created, 0u);
    // Exactly 20000 characters are accepted, the other side of the limit refused above.
    EXPECT_TRUE(
        std::get<std::string>(board_create_card(board, todo, {"d", repeat("d", 20000), {}, {}}, {}, "")).size());

    // A patch that fails as a whole keeps the old title.
    Action update{Action::UpdateCard{id, {"Novo", repeat("d", 20001), {}, {}}}};
    Board refused = board;
    EXPECT_EQ(message(board_apply_action(refused, update, {})), "A descrição passa do limite de 20000 caracteres.");
    Board copy = board;
    // Absent fields leave the card's values alone, while a present empty assignee clears it. That
    // is why the title survives and "someone" does not.
    Action clear{Action::UpdateCard{id, {{}, {}, records::Priority::high, ""}}};
    EXPECT_EQ(message(board_apply_action(copy, clear, {})), "");
    EXPECT_EQ(card(copy, id).assignee, "");
    EXPECT_EQ(card(copy, id).priority, records::Priority::high);
    EXPECT_EQ(card(copy, id).title, "Título");
    // Editing fields is not a movement, so it records no history.
    EXPECT_TRUE(card(copy, id).history.empty());

    EXPECT_EQ(message(board_apply_action(copy, Action{Action::DeleteCard{id}}, {})), "");
    // The second deletion no longer finds the card and is refused, so deleting twice is reported
    // and not silently accepted.
    EXPECT_EQ(message(board_apply_action(copy, Action{Action::DeleteCard{id}}, {})), kNoCard);
}

// Two pages type into one card's description: the edit whose last key came
// later stays, whichever arrives last; one typed over another value than the
// one it replaces names that value's edit as replaced, for its page to say so.
TEST(BoardRules, TypedTextKeepsTheLaterEdit) {
    Board board = board_default();
    const std::string id =
        std::get<std::string>(board_create_card(board, column_id(board, "A fazer"), {"Migrar", {}, {}, {}}, {}, ""));
    // The lambda returns the card by value, so each result is a snapshot that later edits do not
    // alter. at is the time of the last key, and seen is the text the page believed it was
    // replacing; nullopt means the page gave none.
    auto typed = [&](std::string text, std::uint64_t at, std::optional<std::string> seen) {
        Action::UpdateCard update{id, {}, at, {}};
        update.patch.description = std::move(text);
        update.seen.description = std::move(seen);
        EXPECT_EQ(message(board_apply_action(board, Action{update}, {})), "");
        return card(board, id);
    };
    // A's last key at 100, typed over the empty text.
    EXPECT_EQ(typed("de A", 100, "").edited.at("description"), 100u);
    // B's at 90 arrives later: it was typed before A's last key, and gives way.
    EXPECT_EQ(typed("de B", 90, "").description, "de A");
    // C's at 120, typed over the empty text too: it stays, and names A's edit as replaced.
    const auto& replaced = typed("de C", 120, "");
    EXPECT_EQ(replaced.description, "de C");
    EXPECT_EQ(replaced.replaced.at("description"), std::vector<std::uint64_t>{100});
    // A's next edit, typed over C's text, replaces nothing unseen.
    const auto& over = typed("de C e A", 130, "de C");
    EXPECT_EQ(over.description, "de C e A");
    EXPECT_EQ(over.edited.at("description"), 130u);
    // The list still holds just 100: an edit typed over the current text adds nothing to it, and
    // does not clear it either.
    EXPECT_EQ(over.replaced.at("description"), std::vector<std::uint64_t>{100});
    // An edit without a time (an older page) is timed as it comes.
    EXPECT_EQ(typed("sem hora", 0, std::nullopt).description, "sem hora");
    // The time 0 was replaced by one later than 130, so the untimed edit wins over C's text and
    // A's.
    EXPECT_GT(card(board, id).edited.at("description"), 130u);
    // Times are kept per field, so typing in the description creates no entry for the title.
    EXPECT_TRUE(card(board, id).edited.count("title") == 0);
}

TEST(BoardRules, MovesPlaceByIndexAndRecordNames) {
    Board board = board_default();
    const std::string a = add_card(board, "Em andamento", "A");
    const std::string b = add_card(board, "Em andamento", "B");
    // index counts places among the cards of the destination column, not in the board's whole
    // list. With A and B there, index 1 puts C between them, and 5, past the end, puts it last.
    struct Case {
        std::size_t index;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{{0, {"C", "A", "B"}}, {1, {"A", "C", "B"}}, {5, {"A", "B", "C"}}}) {
        // A fresh copy for each case keeps A and B in their starting order and gives the moved
        // card an empty history.
        Board copy = board;
        const std::string moved = add_card(copy, "A fazer", "C");
        ASSERT_EQ(message(board_move_card(copy, moved, column_id(copy, "Em andamento"), c.index, {})), "");
        EXPECT_EQ(titles_in(copy, "Em andamento"), c.expected) << c.index;
        ASSERT_EQ(card(copy, moved).history.size(), 1u);
        // History stores column names, not ids, which is what lets a later rename leave old
        // entries unchanged.
        EXPECT_EQ(card(copy, moved).history[0].from, "A fazer");
        EXPECT_EQ(card(copy, moved).history[0].to, "Em andamento");
    }
    // Into an empty column: the end of the list. Within a column: reorder only.
    ASSERT_EQ(message(board_move_card(board, a, column_id(board, "Revisão"), 0, {})), "");
    // The shared list went from A, B to B, A, although index 0 was asked for: an empty column has
    // no card to be placed before.
    EXPECT_EQ(board.cards.back().id, a);
    ASSERT_EQ(message(board_move_card(board, a, column_id(board, "Em andamento"), 0, {})), "");
    ASSERT_EQ(message(board_move_card(board, a, column_id(board, "Em andamento"), 3, {})), "");
    // Index 0 first brought A back ahead of B; index 3 then went past the end and left it behind
    // B.
    EXPECT_EQ(titles_in(board, "Em andamento"), (std::vector<std::string>{"B", "A"}));
    // Three moves but two entries, since the last one stayed within its column.
    EXPECT_EQ(card(board, a).history.size(), 2u);
    (void)b;

    // Renaming keeps the names recorded earlier.
    ASSERT_EQ(message(board_apply_action(board, Action{Action::RenameColumn{column_id(board, "Revisão"), "R"}}, {})),
              "");
    EXPECT_EQ(card(board, a).history[0].to, "Revisão");
}

TEST(BoardRules, OnlyTheUserMovesIntoOrOutOfTheFinalColumn) {
    Board board = board_default();
    const std::string c = add_card(board, "Teste");
    const std::string done = column_id(board, "Feito");
    EXPECT_EQ(message(board_move_card(board, c, done, 0, kAgent)),
              "Só o usuário move cards para a coluna final \"Feito\".");
    // Card "x" does not exist, yet the refusal is about the final column: the destination is
    // checked before the card is looked up.
    EXPECT_EQ(message(board_move_card(board, "x", done, 0, kAgent)),
              "Só o usuário move cards para a coluna final \"Feito\".");
    // An unknown destination is refused as such, even for an agent.
    EXPECT_EQ(message(board_move_card(board, c, "x", 0, kAgent)), kNoColumn);
    ASSERT_EQ(message(board_move_card(board, c, done, 0, {})), "");
    // The rule holds in the other direction too: once the user has moved the card to "Feito", an
    // agent cannot take it back to "Teste".
    EXPECT_EQ(message(board_move_card(board, c, column_id(board, "Teste"), 0, kAgent)),
              "Este card está na coluna final: só o usuário o tira de lá.");
    // With a destination open to agents, the missing card is what gets reported.
    EXPECT_EQ(message(board_move_card(board, "x", column_id(board, "Teste"), 0, kAgent)), kNoCard);
}

TEST(BoardRules, CommentsAndMovementsKeepTheNewest200) {
    Board board = board_default();
    const std::string c = add_card(board, "A fazer");
    // Comments "0" to "200" make 201, one over the cap, so "0" is dropped and "1" becomes the
    // oldest.
    for (int i = 0; i < 201; ++i) ASSERT_EQ(message(board_add_comment(board, c, std::to_string(i), {})), "");
    EXPECT_EQ(card(board, c).comments.size(), 200u);
    EXPECT_EQ(card(board, c).comments.front().text, "1");
    // The target alternates between the first two columns, starting with the second, so each of
    // the 201 moves changes column and is recorded.
    for (int i = 0; i < 201; ++i)
        ASSERT_EQ(message(board_move_card(board, c, board.columns[(i + 1) % 2].id, 0, {})), "");
    EXPECT_EQ(card(board, c).history.size(), 200u);
    // The dropped entry was the first move, from "A fazer"; the second move left "Em andamento"
    // and is now the oldest.
    EXPECT_EQ(card(board, c).history.front().from, "Em andamento");
    EXPECT_EQ(message(board_add_comment(board, c, repeat("c", 8001), {})),
              "O comentário passa do limite de 8000 caracteres.");
    // Both the card and the text are bad here; the text is checked first.
    EXPECT_EQ(message(board_add_comment(board, "x", " ", {})), "Informe o comentário.");
}

TEST(BoardRules, ColumnActions) {
    using Change = std::function<Action(const Board&)>;
    // action receives the board that start built, because column ids exist only once that board
    // does.
    struct Case {
        const char* what;
        std::function<Board()> start;
        Change action;
        std::string refusal;
        std::vector<std::string> columns;  // when accepted
    };
    // Builds n columns named C0, C1 and so on, with the last one final if asked. n must be at
    // least 1, as back() needs a column. The inner lambda copies n and final because it runs after
    // the outer one has returned.
    const auto with_columns = [](std::size_t n, bool final) {
        return [n, final] {
            Board b;
            for (std::size_t i = 0; i < n; ++i) b.columns.push_back({uuid_v4(), "C" + std::to_string(i), false});
            b.columns.back().final = final;
            return b;
        };
    };
    // An added column goes before a final column at the end, or last when none is final. On a full
    // board of 20, a name of 61 characters is refused for its length, so the name is checked
    // before the count.
    const std::vector<Case> cases{
        {"add before final",
         board_default,
         [](const Board&) { return Action{Action::AddColumn{" Nova "}}; },
         "",
         {"A fazer", "Em andamento", "Revisão", "Teste", "Nova", "Feito*"}},
        {"add without final",
         with_columns(2, false),
         [](const Board&) { return Action{Action::AddColumn{"N"}}; },
         "",
         {"C0", "C1", "N"}},
        {"21st column",
         with_columns(20, true),
         [](const Board&) { return Action{Action::AddColumn{"N"}}; },
         "O quadro já tem 20 colunas.",
         {}},
        {"name before count",
         with_columns(20, true),
         [](const Board&) { return Action{Action::AddColumn{repeat("n", 61)}}; },
         "O nome da coluna passa do limite de 60 caracteres.",
         {}},
        {"move past the end",
         board_default,
         [](const Board& b) {
             // Index 99 is past the end and means the last place. The column lands after "Feito",
             // so the final column need not be the last one.
             return Action{Action::MoveColumn{b.columns[0].id, 99}};
         },
         "",
         {"Em andamento", "Revisão", "Teste", "Feito*", "A fazer"}},
        {"set final",
         board_default,
         [](const Board& b) { return Action{Action::SetFinal{column_id(b, "Teste")}}; },
         "",
         {"A fazer", "Em andamento", "Revisão", "Teste*", "Feito"}},
        {"delete final",
         board_default,
         [](const Board& b) {
             // The mark is not lost with its column: "Teste", now the last one, becomes final. No
             // destination is needed because the deleted column holds no cards.
             return Action{Action::DeleteColumn{column_id(b, "Feito"), {}}};
         },
         "",
         {"A fazer", "Em andamento", "Revisão", "Teste*"}},
        {"delete only",
         with_columns(1, true),
         [](const Board& b) {
             // A board must keep at least one column, so this is refused even though the column is
             // empty.
             return Action{Action::DeleteColumn{b.columns[0].id, {}}};
         },
         "O quadro precisa de pelo menos uma coluna.",
         {}},
        {"rename missing",
         board_default,
         [](const Board&) {
             return Action{Action::RenameColumn{"x", "N"}};
         },
         kNoColumn,
         {}},
        {"set final missing", board_default, [](const Board&) { return Action{Action::SetFinal{"x"}}; }, kNoColumn, {}},
    };
    for (const auto& c : cases) {
        Board board = c.start();
        EXPECT_EQ(message(board_apply_action(board, c.action(board), {})), c.refusal) << c.what;
        // Column lists are compared for accepted changes; the refused cases leave theirs empty.
        if (c.refusal.empty()) {
            EXPECT_EQ(column_names(board), c.columns) << c.what;
        }
    }
}

TEST(BoardRules, DeletingAColumnWithCardsNeedsADestination) {
    Board board = board_default();
    const std::string doing = column_id(board, "Em andamento");
    const std::string c = add_card(board, "Em andamento");
    // A missing destination and the column itself get the same refusal, since neither gives the
    // cards a place to go. An unknown id gets kNoColumn instead.
    EXPECT_EQ(message(board_apply_action(board, Action{Action::DeleteColumn{doing, {}}}, {})),
              "Escolha para qual coluna vão os cards desta coluna.");
    EXPECT_EQ(message(board_apply_action(board, Action{Action::DeleteColumn{doing, doing}}, {})),
              "Escolha para qual coluna vão os cards desta coluna.");
    EXPECT_EQ(message(board_apply_action(board, Action{Action::DeleteColumn{doing, "x"}}, {})), kNoColumn);
    // An empty column ignores even a missing destination.
    EXPECT_EQ(message(board_apply_action(board, Action{Action::DeleteColumn{column_id(board, "Teste"), "x"}}, {})), "");
    ASSERT_EQ(message(board_apply_action(board, Action{Action::DeleteColumn{doing, column_id(board, "Revisão")}}, {})),
              "");
    EXPECT_EQ(card(board, c).column, column_id(board, "Revisão"));
    // Cards carried along by a column's deletion change column without a history entry, unlike
    // those moved by board_move_card.
    EXPECT_TRUE(card(board, c).history.empty());
}

TEST(BoardRules, TaskCardBeginAndConclude) {
    Board board = board_default();
    const std::string c = add_card(board, "A fazer");
    // Beginning assigns the card and takes it from the first column to the second. The movement is
    // recorded with an empty author, not with the id passed in.
    ASSERT_EQ(message(board_card_begin(board, c, "inst-1")), "");
    EXPECT_EQ(card(board, c).assignee, "inst-1");
    EXPECT_EQ(card(board, c).column, column_id(board, "Em andamento"));
    ASSERT_EQ(card(board, c).history.size(), 1u);
    EXPECT_TRUE(card(board, c).history[0].author.agent.empty());
    // The card is already in "Em andamento", so beginning again adds no movement.
    ASSERT_EQ(message(board_card_begin(board, c, "inst-2")), "");
    EXPECT_EQ(card(board, c).history.size(), 1u);
    EXPECT_EQ(message(board_card_begin(board, "x", "i")), kNoCard);

    // With the second column final, beginning still assigns the card but leaves it in the first
    // column, so starting a task does not put a card in a final column.
    Board second_final = board_default();
    second_final.columns[1].final = true;
    const std::string s = add_card(second_final, "A fazer");
    ASSERT_EQ(message(board_card_begin(second_final, s, "inst-1")), "");
    EXPECT_EQ(card(second_final, s).column, second_final.columns[0].id);
    EXPECT_EQ(card(second_final, s).assignee, "inst-1");

    struct Case {
        std::string from;
        TaskCardOutcome outcome;
        std::string column;
        std::string comment;
    };
    const std::string ascii(1000, 'a');
    // Success moves a card from "Em andamento" to "Revisão", but leaves one in "Teste" or "Feito"
    // where it is; failure moves nothing. A blank success gets a stock sentence, and an empty
    // failure reason leaves the prefix without its trailing space. Of 1000 letters, 600 are kept,
    // followed by an ellipsis.
    const std::vector<Case> cases{
        {"Em andamento", {true, "  "}, "Revisão", "Tarefa concluída."},
        {"Em andamento", {true, ascii}, "Revisão", std::string(600, 'a') + "\u2026"},
        {"Em andamento",
         {false, "a tarefa foi interrompida."},
         "Em andamento",
         "A tarefa não terminou: a tarefa foi interrompida."},
        {"Em andamento", {false, ""}, "Em andamento", "A tarefa não terminou:"},
        {"Teste", {true, "feito"}, "Teste", "feito"},
        {"Feito", {true, "feito"}, "Feito", "feito"},
    };
    for (const auto& c2 : cases) {
        Board b = board_default();
        const std::string id = add_card(b, c2.from);
        ASSERT_EQ(message(board_card_conclude(b, id, kAgent, c2.outcome)), "") << c2.comment;
        EXPECT_EQ(card(b, id).column, column_id(b, c2.column)) << c2.comment;
        ASSERT_EQ(card(b, id).comments.size(), 1u);
        EXPECT_EQ(card(b, id).comments[0].text, c2.comment);
        EXPECT_EQ(card(b, id).comments[0].author.agent, "inst-1");
    }
    // A multibyte text is cut on a character boundary.
    Board b = board_default();
    const std::string id = add_card(b, "Em andamento");
    // The 400 "é" are 800 bytes. The cut at 600 bytes keeps 300 of them, so the limit is in bytes,
    // unlike the character limits on fields.
    ASSERT_EQ(message(board_card_conclude(b, id, kAgent, {true, repeat("é", 400)})), "");
    EXPECT_EQ(card(b, id).comments[0].text, repeat("é", 300) + "\u2026");
}

TEST(BoardRules, ImportRepairAndCostClean) {
    Board empty;
    // A board without columns cannot be repaired, as there would be nowhere to put a card.
    EXPECT_EQ(message(board_import_repair(empty)), "O quadro importado não tem colunas.");
    Board board = board_default();
    for (auto& c : board.columns) c.final = false;
    // The card is added before its column is erased, since add_card needs to find the column by
    // name. Erasing index 3, "Teste", then leaves the card pointing at a column that is gone.
    add_card(board, "Teste");
    board.columns.erase(board.columns.begin() + 3);
    ASSERT_EQ(message(board_import_repair(board)), "");
    // The stranded card goes to the first column, and with no final column left the last one is
    // marked.
    EXPECT_EQ(board.cards[0].column, board.columns[0].id);
    EXPECT_TRUE(board.columns.back().final);

    struct Case {
        std::string agent;
        std::string text;
        std::string kept;
    };
    // A cost note is removed when it ends an agent's comment and reads "não informado" or "US$"
    // with an amount. An empty agent id, a missing amount or "1 2" keeps the text whole. With two
    // notes, just the last goes, and "Custo: x" stays.
    const std::vector<Case> cases{
        {"a", "ok\n\nCusto: US$ 0,42", "ok"},
        {"a", "ok\n\nCusto: não informado", "ok"},
        {"", "ok\n\nCusto: US$ 0,42", "ok\n\nCusto: US$ 0,42"},
        {"a", "ok\n\nCusto: US$ ", "ok\n\nCusto: US$ "},
        {"a", "a\n\nCusto: x\n\nCusto: US$ 1.5", "a\n\nCusto: x"},
        {"a", "ok\n\nCusto: US$ 1 2", "ok\n\nCusto: US$ 1 2"},
    };
    for (const auto& c : cases) {
        Board b = board_default();
        const std::string id = add_card(b, "A fazer");
        // The comment is put straight into the record, so the text reaches the cleaning exactly as
        // written in the case.
        b.cards[0].comments.push_back({"c", {c.agent, "N"}, c.text, 1});
        board_cost_suffix_clean(b);
        EXPECT_EQ(card(b, id).comments[0].text, c.kept);
    }
}

}  // namespace
}  // namespace kestrova::storage
