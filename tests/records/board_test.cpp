/*
 * Checks how a board and the records inside it are read from JSON and written back. In the table
 * test a row names the reader for its record type, which reads the parsed input and returns it as
 * compact text, so the defaults filled in become visible; a ReadError message takes the text's
 * place. The write tests pass one fully populated board through both written forms, and the last
 * tests read a map of boards by workspace. Compact text follows the record's field order, the JSON
 * value the byte order of the keys.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/board.hpp"

#include "tests/records/read_outcome.hpp"

namespace kestrova::records {
namespace {

using Json = nlohmann::json;
// These readers share the type TextReader whatever record they read, which lets rows for seven
// record types sit in one table.
const TextReader board = &read_as_text<Board>;
const TextReader column = &read_as_text<Column>;
const TextReader card = &read_as_text<Card>;
const TextReader comment = &read_as_text<Comment>;
const TextReader movement = &read_as_text<Movement>;
const TextReader author = &read_as_text<Author>;
// Read directly, {"high":null} is accepted as high and {"high":{}} is refused. Inside the card of
// a board action the second form is accepted as well, so the two tests expect different results
// for the same text.
const TextReader priority = &read_as_text<Priority>;

struct BoardRow {
    const char* name;
    TextReader read;
    const char* input;
    const char* expected;  // compact text of the record read, or the reader's message
};

void PrintTo(const BoardRow& row, std::ostream* os) { *os << row.name; }

class BoardRead : public testing::TestWithParam<BoardRow> {};

// The text comes from the record after reading, not from the input, so an unknown key disappears
// and a default shows up. Inputs must be valid JSON, since the parser's own exception is not
// caught here.
TEST_P(BoardRead, GivesRecordOrMessage) {
    const BoardRow& row = GetParam();
    std::string got;
    try {
        got = row.read(Json::parse(row.input));
    } catch (const ReadError& e) {
        got = e.what();
    }
    EXPECT_EQ(got, row.expected) << row.input;
}

// A card given just id, title and column, with the other fields at their defaults: priority
// medium, created 0, and empty texts, lists and objects. Three rows share it, one of them through
// an empty author object and one through the array ["c","t","","medium","k"], so a changed default
// is corrected here once.
constexpr const char* minimal_card =
    R"({"id":"c","title":"t","description":"","priority":"medium","column":"k","assignee":"",)"
    R"("author":{"agent":"","name":""},"created":0,"task":"","comments":[],"history":[],"edited":{},"replaced":{}})";

// A short array reports the position of the first required element it lacks, not its own size. A
// card's order begins id, title, description, priority, column, so ["c","t","k"] takes k as the
// description, fills the priority by default and stops at column, position 4. An array that is too
// long reports its real size, 14 for a card with 13 fields. A default applies to an absent field,
// not to a null one: null for `cards`, `final` or `assignee` is a type error. In a list the first
// bad element is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Records, BoardRead,
    testing::Values(
        BoardRow{"board_empty_columns", board, R"({"columns":[]})", R"({"columns":[],"cards":[]})"},
        BoardRow{"board_without_columns", board, R"({"cards":[]})", "missing field `columns`"},
        BoardRow{"board_one_element_array", board, R"([[["k","K"]]])",
                 R"({"columns":[{"id":"k","name":"K","final":false}],"cards":[]})"},
        BoardRow{"board_empty_array", board, "[]", "invalid length 0, expected struct Board with 2 elements"},
        BoardRow{"board_text", board, R"("b")", R"(invalid type: string "b", expected struct Board)"},
        BoardRow{"board_cards_null", board, R"({"columns":[],"cards":null})",
                 "invalid type: null, expected a sequence"},
        BoardRow{"board_first_bad_card", board, R"({"columns":[],"cards":[{"id":"a"},{"id":5}]})",
                 "missing field `title`"},

        BoardRow{"column_not_final", column, R"({"id":"k","name":"K"})", R"({"id":"k","name":"K","final":false})"},
        BoardRow{"column_final_null", column, R"({"id":"k","name":"K","final":null})",
                 "invalid type: null, expected a boolean"},
        BoardRow{"column_two_element_array", column, R"(["k","K"])", R"({"id":"k","name":"K","final":false})"},
        BoardRow{"column_one_element_array", column, R"(["k"])",
                 "invalid length 1, expected struct Column with 3 elements"},
        BoardRow{"column_four_element_array", column, R"(["k","K",true,1])",
                 "invalid length 4, expected fewer elements in array"},

        BoardRow{"card_minimal", card, R"({"id":"c","title":"t","column":"k","color":"red"})", minimal_card},
        BoardRow{"card_id_alone", card, R"({"id":"c"})", "missing field `title`"},
        BoardRow{"card_without_column", card, R"({"id":"c","title":"t"})", "missing field `column`"},
        BoardRow{"card_three_element_array", card, R"(["c","t","k"])",
                 "invalid length 4, expected struct Card with 13 elements"},
        BoardRow{"card_one_element_array", card, R"(["c"])", "invalid length 1, expected struct Card with 13 elements"},
        BoardRow{"card_five_element_array", card, R"(["c","t","","medium","k"])", minimal_card},
        BoardRow{"card_fourteen_element_array", card, R"(["c","t","","low","k","",{},0,"",[],[],{},{},1])",
                 "invalid length 14, expected fewer elements in array"},
        BoardRow{"card_empty_author_is_user", card, R"({"id":"c","title":"t","column":"k","author":{}})", minimal_card},
        BoardRow{"card_author_null", card, R"({"id":"c","title":"t","column":"k","author":null})",
                 "invalid type: null, expected struct Author"},
        BoardRow{"card_assignee_null", card, R"({"id":"c","title":"t","column":"k","assignee":null})",
                 "invalid type: null, expected a string"},
        BoardRow{"card_created_decimal_point", card, R"({"id":"c","title":"t","column":"k","created":5.0})",
                 "invalid type: floating point `5.0`, expected u64"},
        BoardRow{"card_created_negative", card, R"({"id":"c","title":"t","column":"k","created":-5})",
                 "invalid value: integer `-5`, expected u64"},
        BoardRow{"card_created_null", card, R"({"id":"c","title":"t","column":"k","created":null})",
                 "invalid type: null, expected u64"},
        BoardRow{"card_created_digits_as_text", card, R"({"id":"c","title":"t","column":"k","created":"5"})",
                 R"(invalid type: string "5", expected u64)"},
        BoardRow{"card_comments_object", card, R"({"id":"c","title":"t","column":"k","comments":{}})",
                 "invalid type: map, expected a sequence"},
        BoardRow{"card_bad_movement", card, R"({"id":"c","title":"t","column":"k","history":[{"from":"","to":"K"}]})",
                 "missing field `author`"},
        // Byte order decides: `column` is looked at before `title`.
        BoardRow{"card_two_bad_fields", card, R"({"title":1,"id":"c","column":2})",
                 "invalid type: integer `2`, expected a string"},

        BoardRow{"priority_capital", priority, R"("Medium")",
                 "unknown variant `Medium`, expected one of `low`, `medium`, `high`"},
        BoardRow{"priority_unit_object", priority, R"({"high":null})", R"("high")"},
        BoardRow{"priority_unit_one", priority, R"({"high":1})", "invalid type: integer `1`, expected unit"},
        BoardRow{"priority_empty_object_unit", priority, R"({"high":{}})", "invalid type: map, expected unit"},
        BoardRow{"priority_empty_object", priority, "{}", "invalid value: map, expected map with a single key"},
        BoardRow{"priority_two_members", priority, R"({"low":null,"high":null})",
                 "invalid value: map, expected map with a single key"},
        BoardRow{"priority_number", priority, "2", "invalid type: integer `2`, expected string or map"},

        BoardRow{"author_empty_array", author, "[]", R"({"agent":"","name":""})"},
        BoardRow{"author_three_texts", author, R"(["a","b","c"])",
                 "invalid length 3, expected fewer elements in array"},

        BoardRow{"comment_without_at", comment, R"({"id":"m","author":{},"text":"x"})", "missing field `at`"},
        BoardRow{"comment_three_element_array", comment, R"(["m",{},"x"])",
                 "invalid length 3, expected struct Comment with 4 elements"},
        BoardRow{"comment_at_max", comment, R"({"id":"m","author":[],"text":"x","at":18446744073709551615})",
                 R"({"id":"m","author":{"agent":"","name":""},"text":"x","at":18446744073709551615})"},
        BoardRow{"movement_without_at", movement, R"({"from":"","to":"K","author":{}})", "missing field `at`"},
        BoardRow{"movement_empty_array", movement, "[]", "invalid length 0, expected struct Movement with 4 elements"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every field set, so both written forms show every key.
constexpr const char* full_board =
    R"({"columns":[{"id":"todo","name":"A fazer","final":true}],
        "cards":[{"id":"c1","title":"T","description":"d","priority":"high","column":"todo",
                  "assignee":"n1","author":{"agent":"n1","name":"Ana"},"created":1700000000000,"task":"t1",
                  "comments":[{"id":"m1","author":{"agent":"","name":"Eu"},"text":"oi \"x\"","at":5}],
                  "history":[{"from":"","to":"A fazer","author":{"agent":"","name":""},"at":6}],
                  "edited":{"description":7},"replaced":{"description":[3]}}]})";

// Json sorts keys while parsing, so the order of the input text is already gone when the board is
// read; the declared order seen here is produced by write_json.
TEST(BoardWrite, CompactTextKeepsDeclaredOrder) {
    std::string out;
    write_json(out, from_value_ref<Board>(Json::parse(full_board)));
    // The line breaks and indentation of the input are gone, and the quotes inside the comment
    // text are escaped again.
    EXPECT_EQ(out, R"({"columns":[{"id":"todo","name":"A fazer","final":true}],)"
                   R"("cards":[{"id":"c1","title":"T","description":"d","priority":"high","column":"todo",)"
                   R"("assignee":"n1","author":{"agent":"n1","name":"Ana"},"created":1700000000000,"task":"t1",)"
                   R"("comments":[{"id":"m1","author":{"agent":"","name":"Eu"},"text":"oi \"x\"","at":5}],)"
                   R"("history":[{"from":"","to":"A fazer","author":{"agent":"","name":""},"at":6}],)"
                   R"("edited":{"description":7},"replaced":{"description":[3]}}]})");
}

// Sorting applies at each depth, while lists keep their order. Inside a comment `at` precedes
// `author` because t sorts before u, and at the top `cards` precedes `columns` because a sorts
// before o.
TEST(BoardWrite, ValueFormListsKeysInByteOrder) {
    EXPECT_EQ(to_value(from_value_ref<Board>(Json::parse(full_board))).dump(),
              R"({"cards":[{"assignee":"n1","author":{"agent":"n1","name":"Ana"},"column":"todo",)"
              R"("comments":[{"at":5,"author":{"agent":"","name":"Eu"},"id":"m1","text":"oi \"x\""}],)"
              R"("created":1700000000000,"description":"d","edited":{"description":7},)"
              R"("history":[{"at":6,"author":{"agent":"","name":""},"from":"","to":"A fazer"}],)"
              R"("id":"c1","priority":"high","replaced":{"description":[3]},"task":"t1","title":"T"}],)"
              R"("columns":[{"final":true,"id":"todo","name":"A fazer"}]})");
}

TEST(BoardsMap, ReadsEachWorkspaceAndWritesThemInByteOrder) {
    auto boards =
        from_value_ref<BoardsMap>(Json::parse(R"({"w2":{"columns":[]},"w1":{"columns":[{"id":"k","name":"K"}]}})"));
    // A fatal check, because the at calls below would throw on a missing workspace.
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards.at("w1").columns.at(0).id, "k");
    // Neither input board has `cards`, so both show the empty list filled in by the reader, and
    // the column shows `final` as false.
    EXPECT_EQ(to_value(boards).dump(),
              R"({"w1":{"cards":[],"columns":[{"final":false,"id":"k","name":"K"}]},"w2":{"cards":[],"columns":[]}})");
}

// No partial map comes back: w1 is valid, yet the missing columns in w2 end the whole read.
TEST(BoardsMap, OneBadBoardFailsTheWholeMap) {
    // std::pair deduces const char* for both literals, so the two entries have one type and can
    // form the list the loop walks.
    for (const auto& [input, message] : {
             std::pair{R"({"w1":{"columns":[]},"w2":{"cards":[]}})", "missing field `columns`"},
             std::pair{R"([])", "invalid type: sequence, expected a map"},
         }) {
        try {
            from_value_ref<BoardsMap>(Json::parse(input));
            // Reached when the read did not throw. ADD_FAILURE is not fatal, so the next input is
            // still tried.
            ADD_FAILURE() << input;
        } catch (const ReadError& e) {
            // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(e.what(), message) << input;
        }
    }
}

}  // namespace
}  // namespace kestrova::records
