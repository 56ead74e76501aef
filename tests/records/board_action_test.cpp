/*
 * Checks that board actions are read from JSON, either as an object whose `type` names the variant
 * or as an array whose first element does. Each input is parsed, read into an Action and flattened
 * by describe into one line, which is compared with the row's expected text; a ReadError puts its
 * message in the same place. One test body therefore serves accepted and refused input alike. The
 * rows are grouped by what they exercise: the variants, the tag, the variants' own fields and the
 * nested card.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/board_action.hpp"

namespace kestrova::records {
namespace {

using Json = nlohmann::json;

// Merges several lambdas into one visitor by inheriting from them. The using declaration puts
// their call operators into a single overload set; without it a call would be ambiguous between
// the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} take its base types from the lambdas given, whose types cannot be written
// out. C++17 needs this guide for an aggregate.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Quotes mark a text that is present, so an empty one shows as '' and an absent one as none. A
// text that itself reads none would show as 'none' and stay distinct.
std::string show(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "none"; }

// Prints title, description, priority and assignee in that fixed order. A patch with priority low
// and an empty assignee gives {none none low ''}.
std::string show(const CardInput& card) {
    // Indexed by the numeric value of the priority, so the order must match the enumerators,
    // starting at 0 for low. Adding or reordering a priority means changing this table too; an
    // index past 2 would read beyond the array.
    const char* priorities[] = {"low", "medium", "high"};
    return "{" + show(card.title) + " " + show(card.description) + " " +
           (card.priority ? priorities[static_cast<int>(*card.priority)] : "none") + " " + show(card.assignee) + "}";
}

// One line per action, so a row states the variant and every field.
std::string describe(const Action& action) {
    // There is no catch-all lambda, so a variant added to Action without a line here stops the
    // build instead of passing unnoticed. The lambdas must also share one return type, which
    // std::visit requires.
    return std::visit(
        Overloaded{
            [](const Action::CreateCard& a) { return "createCard " + a.column + " " + show(a.card); },
            [](const Action::UpdateCard& a) { return "updateCard " + a.card + " " + show(a.patch); },
            [](const Action::DeleteCard& a) { return "deleteCard " + a.card; },
            [](const Action::MoveCard& a) {
                // The index prints in full up to 18446744073709551615, the largest unsigned 64-bit
                // value, which one row reads without loss.
                return "moveCard " + a.card + " " + a.column + " " + std::to_string(a.index);
            },
            [](const Action::Comment& a) { return "comment " + a.card + " " + a.text; },
            [](const Action::AddColumn& a) { return "addColumn " + a.name; },
            [](const Action::RenameColumn& a) { return "renameColumn " + a.column + " " + a.name; },
            [](const Action::MoveColumn& a) { return "moveColumn " + a.column + " " + std::to_string(a.index); },
            [](const Action::SetFinal& a) { return "setFinal " + a.column; },
            [](const Action::DeleteColumn& a) { return "deleteColumn " + a.column + " " + show(a.destination); },
        },
        action.value);
}

// expected is a std::string rather than a pointer because the tag rows join a message with
// every_tag, and the row must own the result. The name becomes part of the test's name, so it must
// be unique within its group and hold just letters, digits and underscores.
struct ActionRow {
    const char* name;
    const char* input;
    std::string expected;  // the action described, or the reader's message
};

void PrintTo(const ActionRow& row, std::ostream* os) { *os << row.name; }

// Holds no state; it exists so that the four row groups below can feed the one test body.
class ActionRead : public testing::TestWithParam<ActionRow> {};

TEST_P(ActionRead, GivesActionOrMessage) {
    std::string got;
    try {
        // Inputs must be valid JSON even when the action is wrong: on malformed text the parser
        // throws its own exception type, which the handler below does not take.
        got = describe(from_value_ref<Action>(Json::parse(GetParam().input)));
    } catch (const ReadError& e) {
        got = e.what();
    }
    EXPECT_EQ(got, GetParam().expected) << GetParam().input;
}

// The variant names in the order the reader's message lists them. A new or renamed variant changes
// this text, and with it the rows for an unknown tag.
const std::string every_tag =
    "expected one of `createCard`, `updateCard`, `deleteCard`, `moveCard`, `comment`, `addColumn`, "
    "`renameColumn`, `moveColumn`, `setFinal`, `deleteColumn`";

// In the array form the fields follow the tag in order, so ["moveCard","c","k",0] equals the
// object with card c, column k and index 0. In an object the tag may stand anywhere. Texts are
// kept as given: " oi " keeps its spaces, hence the two spaces after c, and an empty column name
// leaves a trailing space after addColumn. A destination may be absent, null or left off the
// array, and each of these gives none.
INSTANTIATE_TEST_SUITE_P(
    Variants, ActionRead,
    testing::Values(
        ActionRow{"create_card", R"({"type":"createCard","column":"k","card":{"title":"T"}})",
                  "createCard k {'T' none none none}"},
        ActionRow{"create_card_array", R"(["createCard","k",["T"]])", "createCard k {'T' none none none}"},
        ActionRow{"update_card", R"({"type":"updateCard","card":"c","patch":{"priority":"low","assignee":""}})",
                  "updateCard c {none none low ''}"},
        ActionRow{"delete_card", R"({"type":"deleteCard","card":"c"})", "deleteCard c"},
        ActionRow{"move_card", R"({"type":"moveCard","card":"c","column":"k","index":0})", "moveCard c k 0"},
        ActionRow{"move_card_array", R"(["moveCard","c","k",0])", "moveCard c k 0"},
        ActionRow{"move_card_tag_last", R"({"card":"c","column":"k","index":18446744073709551615,"type":"moveCard"})",
                  "moveCard c k 18446744073709551615"},
        ActionRow{"comment", R"({"type":"comment","card":"c","text":" oi "})", "comment c  oi "},
        ActionRow{"add_column", R"({"type":"addColumn","name":""})", "addColumn "},
        ActionRow{"rename_column", R"(["renameColumn","k","Novo"])", "renameColumn k Novo"},
        ActionRow{"move_column", R"({"type":"moveColumn","column":"k","index":2})", "moveColumn k 2"},
        ActionRow{"set_final", R"({"type":"setFinal","column":"k"})", "setFinal k"},
        ActionRow{"delete_column_with_destination", R"({"type":"deleteColumn","column":"k","destination":"d"})",
                  "deleteColumn k 'd'"},
        ActionRow{"delete_column_without_destination", R"({"type":"deleteColumn","column":"k"})",
                  "deleteColumn k none"},
        ActionRow{"delete_column_destination_null", R"({"type":"deleteColumn","column":"k","destination":null})",
                  "deleteColumn k none"},
        ActionRow{"delete_column_array_without_destination", R"(["deleteColumn","k"])", "deleteColumn k none"},
        // A field of another variant is ignored like any unknown key.
        ActionRow{"stray_fields_ignored", R"({"type":"deleteCard","card":"c","column":"k","name":"x"})",
                  "deleteCard c"}),
    [](const auto& info) { return std::string(info.param.name); });

// A tag is case-sensitive, must be text, and must sit under `type` or first in the array; a
// variant name used as the key around the fields counts as a missing tag. An empty array also
// reports the missing tag, not a length. Input that is neither object nor array, such as 3 or
// null, is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Tag, ActionRead,
    testing::Values(
        ActionRow{"capitalised", R"({"type":"CreateCard","column":"k","card":{}})",
                  "unknown variant `CreateCard`, " + every_tag},
        // A bad tag is reported whatever the other members hold, also those walked first.
        ActionRow{"bad_tag_before_bad_field", R"({"card":5,"type":"bogus"})", "unknown variant `bogus`, " + every_tag},
        ActionRow{"number", R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
        ActionRow{"null", R"({"type":null})", "invalid type: null, expected variant identifier"},
        ActionRow{"missing", R"({"card":"c"})", "missing field `type`"},
        ActionRow{"empty_array", "[]", "missing field `type`"},
        ActionRow{"array_number_first", R"([5,"c"])", "invalid type: integer `5`, expected variant identifier"},
        ActionRow{"externally_tagged", R"({"createCard":{"column":"k","card":{}}})", "missing field `type`"},
        ActionRow{"text", R"("createCard")",
                  R"(invalid type: string "createCard", expected internally tagged enum Action)"},
        ActionRow{"null_action", "null", "invalid type: null, expected internally tagged enum Action"},
        ActionRow{"number_action", "3", "invalid type: integer `3`, expected internally tagged enum Action"}),
    [](const auto& info) { return std::string(info.param.name); });

// Array lengths in these messages leave the tag out: ["moveCard","c","k"] counts 2 of the 3 fields
// needed, and with 0 and 1 added it counts 4. deleteColumn asks for 2 elements when the tag stands
// alone, though one is enough, since the destination may be absent. An index of -1 has the right
// type but a bad value, while 2.0 and "2" have the wrong type. A title beside the tag does not
// stand in for the card itself.
INSTANTIATE_TEST_SUITE_P(
    Fields, ActionRead,
    testing::Values(
        ActionRow{"create_card_stray_title", R"({"type":"createCard","column":"k","title":"T"})",
                  "missing field `card`"},
        ActionRow{"create_card_nothing", R"({"type":"createCard"})", "missing field `column`"},
        ActionRow{"update_card_without_patch", R"({"type":"updateCard","card":"c"})", "missing field `patch`"},
        ActionRow{"card_id_number", R"({"type":"deleteCard","card":5})",
                  "invalid type: integer `5`, expected a string"},
        ActionRow{"name_null", R"({"type":"addColumn","name":null})", "invalid type: null, expected a string"},
        ActionRow{"destination_number", R"({"type":"deleteColumn","column":"k","destination":5})",
                  "invalid type: integer `5`, expected a string"},
        ActionRow{"index_negative", R"({"type":"moveCard","card":"c","column":"k","index":-1})",
                  "invalid value: integer `-1`, expected usize"},
        ActionRow{"index_decimal_point", R"({"type":"moveColumn","column":"k","index":2.0})",
                  "invalid type: floating point `2.0`, expected usize"},
        ActionRow{"index_text", R"({"type":"moveColumn","column":"k","index":"2"})",
                  R"(invalid type: string "2", expected usize)"},
        ActionRow{"move_card_array_short", R"(["moveCard","c","k"])",
                  "invalid length 2, expected struct variant Action::MoveCard with 3 elements"},
        ActionRow{"move_card_array_long", R"(["moveCard","c","k",0,1])",
                  "invalid length 4, expected 3 elements in sequence"},
        ActionRow{"delete_card_array_tag_alone", R"(["deleteCard"])",
                  "invalid length 0, expected struct variant Action::DeleteCard with 1 element"},
        ActionRow{"delete_card_array_long", R"(["deleteCard","c","x"])",
                  "invalid length 2, expected 1 element in sequence"},
        ActionRow{"delete_column_array_tag_alone", R"(["deleteColumn"])",
                  "invalid length 0, expected struct variant Action::DeleteColumn with 2 elements"},
        ActionRow{"delete_column_array_long", R"(["deleteColumn","k","d","x"])",
                  "invalid length 3, expected 2 elements in sequence"},
        ActionRow{"array_field_wrong_type", R"(["moveColumn","k",true])",
                  "invalid type: boolean `true`, expected usize"}),
    [](const auto& info) { return std::string(info.param.name); });

// The card fields of createCard and the patch of updateCard.
INSTANTIATE_TEST_SUITE_P(
    CardFields, ActionRead,
    testing::Values(
        ActionRow{"patch_empty", R"({"type":"updateCard","card":"c","patch":{}})",
                  "updateCard c {none none none none}"},
        ActionRow{"patch_assignee_null", R"({"type":"updateCard","card":"c","patch":{"assignee":null,"x":1}})",
                  "updateCard c {none none none none}"},
        ActionRow{"patch_assignee_empty", R"({"type":"updateCard","card":"c","patch":{"assignee":""}})",
                  "updateCard c {none none none ''}"},
        ActionRow{"card_empty_array", R"(["createCard","k",[]])", "createCard k {none none none none}"},
        ActionRow{"card_two_texts", R"(["createCard","k",["T","D"]])", "createCard k {'T' 'D' none none}"},
        ActionRow{"card_four_elements", R"(["createCard","k",["T",null,"high","a"]])",
                  "createCard k {'T' none high 'a'}"},
        ActionRow{"card_five_elements", R"(["createCard","k",["T","D",null,"a","x"]])",
                  "invalid length 5, expected 4 elements in sequence"},
        ActionRow{"card_null", R"({"type":"createCard","column":"k","card":null})",
                  "invalid type: null, expected struct CardInput"},
        ActionRow{"card_text", R"({"type":"createCard","column":"k","card":"T"})",
                  R"(invalid type: string "T", expected struct CardInput)"},
        ActionRow{"title_number", R"({"type":"createCard","column":"k","card":{"title":1}})",
                  "invalid type: integer `1`, expected a string"},
        ActionRow{"priority_unit_null", R"({"type":"createCard","column":"k","card":{"priority":{"high":null}}})",
                  "createCard k {none none high none}"},
        ActionRow{"priority_unit_empty_object", R"({"type":"createCard","column":"k","card":{"priority":{"high":{}}}})",
                  "createCard k {none none high none}"},
        ActionRow{"priority_unit_full_object",
                  R"({"type":"createCard","column":"k","card":{"priority":{"high":{"a":1}}}})",
                  "invalid type: map, expected unit"},
        ActionRow{"priority_unit_number", R"({"type":"createCard","column":"k","card":{"priority":{"high":1}}})",
                  "invalid type: integer `1`, expected unit"},
        ActionRow{"priority_unknown_with_empty_object",
                  R"({"type":"createCard","column":"k","card":{"priority":{"urgent":{}}}})",
                  "unknown variant `urgent`, expected one of `low`, `medium`, `high`"},
        ActionRow{"priority_capital", R"({"type":"createCard","column":"k","card":{"priority":"Medium"}})",
                  "unknown variant `Medium`, expected one of `low`, `medium`, `high`"},
        ActionRow{"priority_empty_object", R"({"type":"createCard","column":"k","card":{"priority":{}}})",
                  "invalid value: map, expected map with a single key"},
        ActionRow{"priority_number", R"({"type":"createCard","column":"k","card":{"priority":2}})",
                  "invalid type: integer `2`, expected string or map"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova::records
