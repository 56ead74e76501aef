/*
 * Reads one board edit from JSON, given either as an object with a "type" member or as an array
 * whose first element is the tag. The tag is resolved first to an index, which then selects the
 * variant alternative whose fields are read. Objects go through the ordinary record codec, while
 * arrays use a sequence reader of their own that can start past the tag.
 */
#include "records/board_action.hpp"

#include <string>
#include <utility>

#include "base/record/codec.hpp"

namespace kestrova::records {
namespace {

constexpr std::string_view tag_key = "type";
// In the order of Action's alternatives.
constexpr std::array<std::string_view, 10> action_tags{"createCard", "updateCard",  "deleteCard",   "moveCard",
                                                       "comment",    "addColumn",   "renameColumn", "moveColumn",
                                                       "setFinal",   "deleteColumn"};

std::string elements(std::size_t count) { return count == 1 ? "1 element" : fmt::format("{} elements", count); }

// Fields taken one element each from `first` on; unlike a plain record's array,
// a longer sequence is measured in elements and counted without the skipped ones.
template <class R, class Node>
R read_in_sequence(const Node& node, std::size_t first, std::string_view short_expectation) {
    R record{};
    constexpr std::size_t count = field_count<R>();
    // The subtraction is unsigned, so `first` must not exceed the node's size. For
    // ["updateCard","c1",{}] and `first` 1 the length is 2: `card` and `patch` are read, while
    // `at` and `seen` keep their defaults.
    const std::size_t length = node.size() - first;
    for_each_field<R>([&](std::size_t index, const auto& f) {
        using Kind = typename std::remove_cvref_t<decltype(f)>::Kind;
        if (index < length)
            record.*(f.member) = Kind::read(node.element(first + index));
        else if (f.required)
            node.fail(invalid_length_message(index, short_expectation));
    });
    // The tag is not counted: ["deleteCard","c1","x"] fails with length 2 against 1 element.
    if (length > count) node.fail(invalid_length_message(length, elements(count) + " in sequence"));
    return record;
}

template <class Node>
std::size_t read_tag(const Node& node) {
    if (node.kind() != NodeKind::string) fail_invalid_type(node, "variant identifier");
    for (std::size_t i = 0; i < action_tags.size(); ++i)
        if (action_tags[i] == node.string()) return i;
    node.fail(unknown_variant_message(node.string(), {action_tags.begin(), action_tags.end()}));
}

using Variants = decltype(Action::value);
// Checks only the count. Swapping two tags would still compile but read the wrong alternative, so
// both lists must change together.
static_assert(action_tags.size() == std::variant_size_v<Variants>);

template <class V, class Node>
V read_variant_fields(const Node& node, bool array_form) {
    if (!array_form) return Codec<V>::read(node);  // "type" is skipped like any unknown key
    return read_in_sequence<V>(
        node, 1, fmt::format("struct variant {} with {}", RecordInfo<V>::name, elements(field_count<V>())));
}

template <class Node, std::size_t... I>
Action read_variant(std::size_t tag, const Node& node, bool array_form, std::index_sequence<I...>) {
    // The fold stops at the first index equal to `tag`, so only that alternative is read: tag 3,
    // "moveCard", fills a MoveCard.
    Action action;
    ((tag == I &&
      (action.value = read_variant_fields<std::variant_alternative_t<I, Variants>>(node, array_form), true)) ||
     ...);
    return action;
}

}  // namespace

struct CardInputPriority {
    template <class Node>
    static std::optional<Priority> read(const Node& node) {
        if (node.kind() == NodeKind::null) return std::nullopt;
        // Only a single member holding an empty object is handled here. Other shapes, {"high":
        // null} and plain "high" among them, fall through to the ordinary enum codec, which also
        // reports the errors.
        if (node.kind() == NodeKind::object && node.size() == 1) {
            std::optional<Priority> empty_object_unit;
            node.for_each_member([&](std::string_view key, const Node& value, const Node&) {
                if (value.kind() == NodeKind::object && value.size() == 0)
                    empty_object_unit = enum_from_text<Priority>(key);
            });
            if (empty_object_unit) return empty_object_unit;
        }
        return Codec<Priority>::read(node);
    }
};

struct ActionCardInput {
    template <class Node>
    static CardInput read(const Node& node) {
        // Every field is optional, so a short array never fails.
        if (node.kind() == NodeKind::array) return read_in_sequence<CardInput>(node, 0, "");
        return Codec<CardInput>::read(node);
    }
};

template <>
struct Codec<Action> {
    template <class Node>
    static Action read(const Node& node) {
        switch (node.kind()) {
            case NodeKind::object: {
                // The tag may stand anywhere; a bad tag fails before any field is read.
                std::optional<std::size_t> tag;
                // This pass looks only for the tag; the fields are read in a second pass once the
                // type is known.
                node.for_each_member([&](std::string_view key, const Node& value, const Node&) {
                    if (key == tag_key) tag = read_tag(value);
                });
                if (!tag) node.fail(missing_field_message(tag_key));
                return read_variant(*tag, node, false, std::make_index_sequence<std::variant_size_v<Variants>>());
            }
            case NodeKind::array:
                // Must come before element 0 is read; it also keeps the length computed after the
                // tag from wrapping below zero.
                if (node.size() == 0) node.fail(missing_field_message(tag_key));
                return read_variant(read_tag(node.element(0)), node, true,
                                    std::make_index_sequence<std::variant_size_v<Variants>>());
            default:
                fail_invalid_type(node, "internally tagged enum Action");
        }
    }
};

}  // namespace kestrova::records

// Stands after the Codec<Action> specialization because instantiating the reader needs its
// definition.
template kestrova::records::Action kestrova::records::from_value_ref<kestrova::records::Action>(const nlohmann::json&);
