#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/record/field.hpp"
#include "records/board.hpp"

// One edit of a workspace's board, as board_update receives it. Only ever read,
// from the command's argument; never written.
namespace kestrova::records {

// A priority that also takes {"high": {}} for {"high": null}.
struct CardInputPriority;
// A CardInput inside an action: longer arrays are measured against its four fields.
struct ActionCardInput;

// The card fields of a new card or of a patch; none is "not given" (null too), so a
// patch cannot clear a field, while empty text is a value.
struct CardInput {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<Priority> priority;
    std::optional<std::string> assignee;
};

template <>
struct RecordInfo<CardInput> {
    static constexpr std::string_view name = "CardInput";
    static constexpr auto fields = std::make_tuple(
        field("title", &CardInput::title), field("description", &CardInput::description),
        field<CardInputPriority>("priority", &CardInput::priority), field("assignee", &CardInput::assignee));
};

// Tagged by its member "type"; the alternatives of `value` follow the tags' order.
struct Action {
    struct CreateCard {
        std::string column;
        CardInput card;
    };
    // `at`: when the user last typed the patch's text fields (0: not typed,
    // as now); `seen`: the values they were typed over.
    struct UpdateCard {
        std::string card;
        CardInput patch;
        std::uint64_t at = 0;
        CardInput seen;
    };
    struct DeleteCard {
        std::string card;
    };
    // `index` counts the target column's cards without the moved card.
    struct MoveCard {
        std::string card;
        std::string column;
        std::uint64_t index = 0;
    };
    // Asks for a board Comment on the card.
    struct Comment {
        std::string card;
        std::string text;
    };
    struct AddColumn {
        std::string name;
    };
    struct RenameColumn {
        std::string column;
        std::string name;
    };
    // `index` counts the columns without the moved one.
    struct MoveColumn {
        std::string column;
        std::uint64_t index = 0;
    };
    struct SetFinal {
        std::string column;
    };
    // `destination` receives the deleted column's cards; absent when it held none.
    struct DeleteColumn {
        std::string column;
        std::optional<std::string> destination;
    };

    std::variant<CreateCard, UpdateCard, DeleteCard, MoveCard, Comment, AddColumn, RenameColumn, MoveColumn, SetFinal,
                 DeleteColumn>
        value;
};

template <>
struct Codec<Action>;

template <>
struct RecordInfo<Action::CreateCard> {
    static constexpr std::string_view name = "Action::CreateCard";
    static constexpr auto fields = std::make_tuple(required("column", &Action::CreateCard::column),
                                                   required<ActionCardInput>("card", &Action::CreateCard::card));
};
template <>
struct RecordInfo<Action::UpdateCard> {
    static constexpr std::string_view name = "Action::UpdateCard";
    static constexpr auto fields = std::make_tuple(
        required("card", &Action::UpdateCard::card), required<ActionCardInput>("patch", &Action::UpdateCard::patch),
        field("at", &Action::UpdateCard::at), field<ActionCardInput>("seen", &Action::UpdateCard::seen));
};
template <>
struct RecordInfo<Action::DeleteCard> {
    static constexpr std::string_view name = "Action::DeleteCard";
    static constexpr auto fields = std::make_tuple(required("card", &Action::DeleteCard::card));
};
template <>
struct RecordInfo<Action::MoveCard> {
    static constexpr std::string_view name = "Action::MoveCard";
    static constexpr auto fields =
        std::make_tuple(required("card", &Action::MoveCard::card), required("column", &Action::MoveCard::column),
                        required<Usize>("index", &Action::MoveCard::index));
};
template <>
struct RecordInfo<Action::Comment> {
    static constexpr std::string_view name = "Action::Comment";
    static constexpr auto fields =
        std::make_tuple(required("card", &Action::Comment::card), required("text", &Action::Comment::text));
};
template <>
struct RecordInfo<Action::AddColumn> {
    static constexpr std::string_view name = "Action::AddColumn";
    static constexpr auto fields = std::make_tuple(required("name", &Action::AddColumn::name));
};
template <>
struct RecordInfo<Action::RenameColumn> {
    static constexpr std::string_view name = "Action::RenameColumn";
    static constexpr auto fields = std::make_tuple(required("column", &Action::RenameColumn::column),
                                                   required("name", &Action::RenameColumn::name));
};
template <>
struct RecordInfo<Action::MoveColumn> {
    static constexpr std::string_view name = "Action::MoveColumn";
    static constexpr auto fields = std::make_tuple(required("column", &Action::MoveColumn::column),
                                                   required<Usize>("index", &Action::MoveColumn::index));
};
template <>
struct RecordInfo<Action::SetFinal> {
    static constexpr std::string_view name = "Action::SetFinal";
    static constexpr auto fields = std::make_tuple(required("column", &Action::SetFinal::column));
};
template <>
struct RecordInfo<Action::DeleteColumn> {
    static constexpr std::string_view name = "Action::DeleteColumn";
    static constexpr auto fields = std::make_tuple(required("column", &Action::DeleteColumn::column),
                                                   field("destination", &Action::DeleteColumn::destination));
};

}  // namespace kestrova::records
