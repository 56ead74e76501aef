#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/board_action.hpp"

namespace kestrova::records {
namespace {

using Json = nlohmann::json;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string show(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "none"; }

std::string show(const CardInput& card) {
    const char* priorities[] = {"low", "medium", "high"};
    return "{" + show(card.title) + " " + show(card.description) + " " +
           (card.priority ? priorities[static_cast<int>(*card.priority)] : "none") + " " + show(card.assignee) + "}";
}

// One line per action, so a row states the variant and every field.
std::string describe(const Action& action) {
    return std::visit(
        Overloaded{
            [](const Action::CreateCard& a) { return "createCard " + a.column + " " + show(a.card); },
            [](const Action::UpdateCard& a) { return "updateCard " + a.card + " " + show(a.patch); },
            [](const Action::DeleteCard& a) { return "deleteCard " + a.card; },
            [](const Action::MoveCard& a) {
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

struct Row {
    const char* name;
    const char* input;
    std::string expected;  // the action described, or the reader's message
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ActionRead : public testing::TestWithParam<Row> {};

TEST_P(ActionRead, GivesActionOrMessage) {
    std::string got;
    try {
        got = describe(from_value_ref<Action>(Json::parse(GetParam().input)));
    } catch (const ReadError& e) {
        got = e.what();
    }
    EXPECT_EQ(got, GetParam().expected) << GetParam().input;
}

const std::string every_tag =
    "expected one of `createCard`, `updateCard`, `deleteCard`, `moveCard`, `comment`, `addColumn`, "
    "`renameColumn`, `moveColumn`, `setFinal`, `deleteColumn`";

INSTANTIATE_TEST_SUITE_P(
    Variants, ActionRead,
    testing::Values(
        Row{"create_card", R"({"type":"createCard","column":"k","card":{"title":"T"}})",
            "createCard k {'T' none none none}"},
        Row{"create_card_array", R"(["createCard","k",["T"]])", "createCard k {'T' none none none}"},
        Row{"update_card", R"({"type":"updateCard","card":"c","patch":{"priority":"low","assignee":""}})",
            "updateCard c {none none low ''}"},
        Row{"delete_card", R"({"type":"deleteCard","card":"c"})", "deleteCard c"},
        Row{"move_card", R"({"type":"moveCard","card":"c","column":"k","index":0})", "moveCard c k 0"},
        Row{"move_card_array", R"(["moveCard","c","k",0])", "moveCard c k 0"},
        Row{"move_card_tag_last", R"({"card":"c","column":"k","index":18446744073709551615,"type":"moveCard"})",
            "moveCard c k 18446744073709551615"},
        Row{"comment", R"({"type":"comment","card":"c","text":" oi "})", "comment c  oi "},
        Row{"add_column", R"({"type":"addColumn","name":""})", "addColumn "},
        Row{"rename_column", R"(["renameColumn","k","Novo"])", "renameColumn k Novo"},
        Row{"move_column", R"({"type":"moveColumn","column":"k","index":2})", "moveColumn k 2"},
        Row{"set_final", R"({"type":"setFinal","column":"k"})", "setFinal k"},
        Row{"delete_column_with_destination", R"({"type":"deleteColumn","column":"k","destination":"d"})",
            "deleteColumn k 'd'"},
        Row{"delete_column_without_destination", R"({"type":"deleteColumn","column":"k"})", "deleteColumn k none"},
        Row{"delete_column_destination_null", R"({"type":"deleteColumn","column":"k","destination":null})",
            "deleteColumn k none"},
        Row{"delete_column_array_without_destination", R"(["deleteColumn","k"])", "deleteColumn k none"},
        // A field of another variant is ignored like any unknown key.
        Row{"stray_fields_ignored", R"({"type":"deleteCard","card":"c","column":"k","name":"x"})", "deleteCard c"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Tag, ActionRead,
    testing::Values(
        Row{"capitalised", R"({"type":"CreateCard","column":"k","card":{}})",
            "unknown variant `CreateCard`, " + every_tag},
        // A bad tag is reported whatever the other members hold, also those walked first.
        Row{"bad_tag_before_bad_field", R"({"card":5,"type":"bogus"})", "unknown variant `bogus`, " + every_tag},
        Row{"number", R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
        Row{"null", R"({"type":null})", "invalid type: null, expected variant identifier"},
        Row{"missing", R"({"card":"c"})", "missing field `type`"}, Row{"empty_array", "[]", "missing field `type`"},
        Row{"array_number_first", R"([5,"c"])", "invalid type: integer `5`, expected variant identifier"},
        Row{"externally_tagged", R"({"createCard":{"column":"k","card":{}}})", "missing field `type`"},
        Row{"text", R"("createCard")", R"(invalid type: string "createCard", expected internally tagged enum Action)"},
        Row{"null_action", "null", "invalid type: null, expected internally tagged enum Action"},
        Row{"number_action", "3", "invalid type: integer `3`, expected internally tagged enum Action"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Fields, ActionRead,
    testing::Values(
        Row{"create_card_stray_title", R"({"type":"createCard","column":"k","title":"T"})", "missing field `card`"},
        Row{"create_card_nothing", R"({"type":"createCard"})", "missing field `column`"},
        Row{"update_card_without_patch", R"({"type":"updateCard","card":"c"})", "missing field `patch`"},
        Row{"card_id_number", R"({"type":"deleteCard","card":5})", "invalid type: integer `5`, expected a string"},
        Row{"name_null", R"({"type":"addColumn","name":null})", "invalid type: null, expected a string"},
        Row{"destination_number", R"({"type":"deleteColumn","column":"k","destination":5})",
            "invalid type: integer `5`, expected a string"},
        Row{"index_negative", R"({"type":"moveCard","card":"c","column":"k","index":-1})",
            "invalid value: integer `-1`, expected usize"},
        Row{"index_decimal_point", R"({"type":"moveColumn","column":"k","index":2.0})",
            "invalid type: floating point `2.0`, expected usize"},
        Row{"index_text", R"({"type":"moveColumn","column":"k","index":"2"})",
            R"(invalid type: string "2", expected usize)"},
        Row{"move_card_array_short", R"(["moveCard","c","k"])",
            "invalid length 2, expected struct variant Action::MoveCard with 3 elements"},
        Row{"move_card_array_long", R"(["moveCard","c","k",0,1])", "invalid length 4, expected 3 elements in sequence"},
        Row{"delete_card_array_tag_alone", R"(["deleteCard"])",
            "invalid length 0, expected struct variant Action::DeleteCard with 1 element"},
        Row{"delete_card_array_long", R"(["deleteCard","c","x"])", "invalid length 2, expected 1 element in sequence"},
        Row{"delete_column_array_tag_alone", R"(["deleteColumn"])",
            "invalid length 0, expected struct variant Action::DeleteColumn with 2 elements"},
        Row{"delete_column_array_long", R"(["deleteColumn","k","d","x"])",
            "invalid length 3, expected 2 elements in sequence"},
        Row{"array_field_wrong_type", R"(["moveColumn","k",true])", "invalid type: boolean `true`, expected usize"}),
    [](const auto& info) { return std::string(info.param.name); });

// The card fields of createCard and the patch of updateCard.
INSTANTIATE_TEST_SUITE_P(
    CardFields, ActionRead,
    testing::Values(
        Row{"patch_empty", R"({"type":"updateCard","card":"c","patch":{}})", "updateCard c {none none none none}"},
        Row{"patch_assignee_null", R"({"type":"updateCard","card":"c","patch":{"assignee":null,"x":1}})",
            "updateCard c {none none none none}"},
        Row{"patch_assignee_empty", R"({"type":"updateCard","card":"c","patch":{"assignee":""}})",
            "updateCard c {none none none ''}"},
        Row{"card_empty_array", R"(["createCard","k",[]])", "createCard k {none none none none}"},
        Row{"card_two_texts", R"(["createCard","k",["T","D"]])", "createCard k {'T' 'D' none none}"},
        Row{"card_four_elements", R"(["createCard","k",["T",null,"high","a"]])", "createCard k {'T' none high 'a'}"},
        Row{"card_five_elements", R"(["createCard","k",["T","D",null,"a","x"]])",
            "invalid length 5, expected 4 elements in sequence"},
        Row{"card_null", R"({"type":"createCard","column":"k","card":null})",
            "invalid type: null, expected struct CardInput"},
        Row{"card_text", R"({"type":"createCard","column":"k","card":"T"})",
            R"(invalid type: string "T", expected struct CardInput)"},
        Row{"title_number", R"({"type":"createCard","column":"k","card":{"title":1}})",
            "invalid type: integer `1`, expected a string"},
        Row{"priority_unit_null", R"({"type":"createCard","column":"k","card":{"priority":{"high":null}}})",
            "createCard k {none none high none}"},
        Row{"priority_unit_empty_object", R"({"type":"createCard","column":"k","card":{"priority":{"high":{}}}})",
            "createCard k {none none high none}"},
        Row{"priority_unit_full_object", R"({"type":"createCard","column":"k","card":{"priority":{"high":{"a":1}}}})",
            "invalid type: map, expected unit"},
        Row{"priority_unit_number", R"({"type":"createCard","column":"k","card":{"priority":{"high":1}}})",
            "invalid type: integer `1`, expected unit"},
        Row{"priority_unknown_with_empty_object",
            R"({"type":"createCard","column":"k","card":{"priority":{"urgent":{}}}})",
            "unknown variant `urgent`, expected one of `low`, `medium`, `high`"},
        Row{"priority_capital", R"({"type":"createCard","column":"k","card":{"priority":"Medium"}})",
            "unknown variant `Medium`, expected one of `low`, `medium`, `high`"},
        Row{"priority_empty_object", R"({"type":"createCard","column":"k","card":{"priority":{}}})",
            "invalid value: map, expected map with a single key"},
        Row{"priority_number", R"({"type":"createCard","column":"k","card":{"priority":2}})",
            "invalid type: integer `2`, expected string or map"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova::records
