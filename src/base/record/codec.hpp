/*
 * Converts C++ values to and from JSON through one Codec specialization per kind of type, chosen
 * at compile time. Reading is written against a Node interface, so the same rules serve a JSON
 * value already in memory and text parsed by parse_json_text. Writing is a template over the JSON
 * type, which decides the order of an object's members. Containers and records call the codecs of
 * their parts, so one call at the top walks the whole value, and the first failure ends the read.
 * The functions at the end are the entry points that pick the node or JSON type.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/record/field.hpp"
#include "base/record/node.hpp"
#include "base/record/record_io.hpp"

// The reading and writing rules of every kind of field. Include only from the
// sources that define records; headers use base/record/field.hpp.
namespace kestrova::records {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

// A type counts as a record once RecordInfo lists its fields; that alone selects the record codec
// below.
template <class T>
concept Record = requires {
    RecordInfo<T>::fields;
};

// An enum without EnumInfo names matches no codec, so using it in a record fails to compile.
template <class T>
concept Enumeration = std::is_enum_v<T> && requires {
    EnumInfo<T>::names;
};

// ---- scalars -------------------------------------------------------------

template <>
struct Codec<std::string> {
    template <class Node>
    static std::string read(const Node& node) {
        // The codecs rely on the fail functions not returning: the next line reads the node as a
        // string without another check.
        if (node.kind() != NodeKind::string) fail_invalid_type(node, "a string");
        return node.string();
    }
    template <class J>
    static J write(const std::string& value) {
        return J(value);
    }
};

template <>
struct Codec<bool> {
    template <class Node>
    static bool read(const Node& node) {
        if (node.kind() != NodeKind::boolean) fail_invalid_type(node, "a boolean");
        return node.boolean();
    }
    template <class J>
    static J write(bool value) {
        return J(value);
    }
};

// Integers: only JSON integers; a whole float (5.0) is still the wrong type.
template <class T, const char* Name>
struct IntegerCodec {
    template <class Node>
    static T read(const Node& node) {
        switch (node.kind()) {
            case NodeKind::unsigned_integer:
                // Compared as 64-bit before the cast, which would otherwise wrap: 300 for a u8 is
                // refused against 255 instead of becoming 44.
                if (node.u64() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    fail_invalid_value(node, Name);
                return static_cast<T>(node.u64());
            case NodeKind::signed_integer:
                // For an unsigned T this is a wrong value, not a wrong type, since the node is
                // still an integer.
                if constexpr (std::is_unsigned_v<T>)
                    fail_invalid_value(node, Name);
                else
                    return static_cast<T>(node.i64());
            default:
                fail_invalid_type(node, Name);
        }
    }
    template <class J>
    static J write(T value) {
        return J(value);
    }
};

// Named arrays, because a string literal cannot be a template argument. Being inline, each has one
// address in the whole program, so IntegerCodec is the same type in every source.
inline constexpr char u8_name[] = "u8";
inline constexpr char u16_name[] = "u16";
inline constexpr char u32_name[] = "u32";
inline constexpr char u64_name[] = "u64";
inline constexpr char usize_name[] = "usize";
inline constexpr char i32_name[] = "i32";
inline constexpr char i64_name[] = "i64";

template <>
struct Codec<std::uint8_t> : IntegerCodec<std::uint8_t, u8_name> {};
template <>
struct Codec<std::uint16_t> : IntegerCodec<std::uint16_t, u16_name> {};
template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t, u32_name> {};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t, u64_name> {};
template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t, i32_name> {};
template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t, i64_name> {};
// Not a Codec specialization, because std::uint64_t already has one that reports "u64". A list
// picks this one by name, as ListOf<Usize>; only the type named in errors differs.
struct Usize : IntegerCodec<std::uint64_t, usize_name> {};

// Floating point: any JSON number.
template <>
struct Codec<double> {
    template <class Node>
    static double read(const Node& node) {
        // Integers are accepted too, so 5 and 5.0 both read as a double.
        switch (node.kind()) {
            case NodeKind::unsigned_integer:
            case NodeKind::signed_integer:
            case NodeKind::floating:
                return node.f64();
            default:
                fail_invalid_type(node, "f64");
        }
    }
    template <class J>
    static J write(double value) {
        return J(value);
    }
};

// Any JSON value, held unchanged.
template <>
struct Codec<Value> {
    template <class Node>
    static Value read(const Node& node) {
        return node.to_value();
    }
    template <class J>
    static J write(const Value& value) {
        // Converting to the ordered type cannot bring back an original member order: a Value keeps
        // its keys sorted, and they are written that way.
        if constexpr (std::is_same_v<J, Value>)
            return value;
        else
            return J(value);
    }
};

// ---- containers ----------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
    template <class Node>
    static std::optional<T> read(const Node& node) {
        // Only an explicit null is handled here. A member that is absent never reaches this codec;
        // the record codec decides that case by the field's required flag.
        if (node.kind() == NodeKind::null) return std::nullopt;
        return Codec<T>::read(node);
    }
    template <class J>
    static J write(const std::optional<T>& value) {
        if (!value) return J(nullptr);
        return Codec<T>::template write<J>(*value);
    }
};

// A list whose elements use a codec other than their type's own (a list of usize).
template <class ElementCodec>
struct ListOf {
    // The element type is whatever ElementCodec::read returns, so the codec alone fixes the type
    // of the vector.
    template <class Node>
    static auto read(const Node& node) {
        using T = decltype(ElementCodec::read(node));
        if (node.kind() != NodeKind::array) fail_invalid_type(node, "a sequence");
        std::vector<T> out;
        out.reserve(node.size());
        // Elements are read in order, so the first bad one is the one reported.
        for (std::size_t i = 0; i < node.size(); ++i) out.push_back(ElementCodec::read(node.element(i)));
        return out;
    }
    template <class J, class T>
    static J write(const std::vector<T>& values) {
        J out = J::array();
        for (const auto& value : values) out.push_back(ElementCodec::template write<J>(value));
        return out;
    }
};

template <class T>
struct Codec<std::vector<T>> {
    template <class Node>
    static std::vector<T> read(const Node& node) {
        return ListOf<Codec<T>>::read(node);
    }
    template <class J>
    static J write(const std::vector<T>& values) {
        return ListOf<Codec<T>>::template write<J>(values);
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    template <class Node>
    static std::map<std::string, T> read(const Node& node) {
        if (node.kind() != NodeKind::object) fail_invalid_type(node, "a map");
        std::map<std::string, T> out;
        node.for_each_member([&](std::string_view key, const Node& value, const Node&) {
            // A key met again replaces the earlier entry: if the node yields "a" as 1 and then as
            // 2, the map holds 2. Records are stricter about this for some nodes.
            out.insert_or_assign(std::string(key), Codec<T>::read(value));
        });
        return out;
    }
    template <class J>
    static J write(const std::map<std::string, T>& values) {
        J out = J::object();
        for (const auto& [key, value] : values) out[key] = Codec<T>::template write<J>(value);
        return out;
    }
};

// ---- enumerations --------------------------------------------------------

template <Enumeration E>
std::vector<std::string_view> enum_texts() {
    const auto& names = EnumInfo<E>::names;
    return {names.begin(), names.end()};
}

template <Enumeration E>
std::string_view enum_text(E value) {
    // The enumerator's number is the index into names, without a range check. Enumerators must
    // therefore count up from 0 in the order of EnumInfo's names; inserting one without its name
    // shifts the texts after it.
    return EnumInfo<E>::names[static_cast<std::size_t>(value)];
}

template <Enumeration E>
std::optional<E> enum_from_text(std::string_view text) {
    const auto& names = EnumInfo<E>::names;
    // The inverse of enum_text: the position of the matching name becomes the enumerator. The
    // match is exact, including case.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// The text of an enumeration given as a string or as {"Value": null}. `unit_ok`
// decides which member values count as "no data".
template <class Node, class UnitOk>
std::string enum_variant_text(const Node& node, UnitOk&& unit_ok) {
    if (node.kind() == NodeKind::string) return node.string();
    if (node.kind() != NodeKind::object) fail_invalid_type(node, "string or map");
    // An empty object or one with several keys names no single value. Checking this first also
    // means the callback below runs for one member only.
    if (node.size() != 1) fail_invalid_value(node, "map with a single key");
    std::string text;
    node.for_each_member([&](std::string_view key, const Node& value, const Node&) {
        text = key;
        if (!unit_ok(value)) fail_invalid_type(value, "unit");
    });
    return text;
}

// The usual rule for "no data": null and nothing else, so {"Value": {}} is refused.
template <class Node>
std::string enum_variant_text(const Node& node) {
    return enum_variant_text(node, [](const Node& value) { return value.kind() == NodeKind::null; });
}

template <Enumeration E>
struct Codec<E> {
    template <class Node>
    static E read(const Node& node) {
        // An unknown text is reported before the data of a {"Value": ...} object is looked at.
        if (node.kind() == NodeKind::object && node.size() == 1) {
            // Only the name is checked in this pass. With an unknown name, {"x": 5} fails for "x"
            // and not for the 5; with a known one, enum_variant_text() below refuses the 5.
            node.for_each_member([&](std::string_view key, const Node&, const Node&) {
                if (!enum_from_text<E>(key)) node.fail(unknown_variant_message(key, enum_texts<E>()));
            });
        }
        auto text = enum_variant_text(node);
        if (auto value = enum_from_text<E>(text)) return *value;
        node.fail(unknown_variant_message(text, enum_texts<E>()));
    }
    template <class J>
    static J write(E value) {
        return J(std::string(enum_text(value)));
    }
};

// ---- records -------------------------------------------------------------

template <class R, class F>
constexpr void for_each_field(F&& f) {
    // The fields have different types, so they sit in a tuple and f is instantiated for each. The
    // comma fold runs left to right, which ties index to the order of declaration; read_object()
    // and read_array() depend on that.
    std::apply(
        [&](const auto&... fields) {
            std::size_t index = 0;
            (f(index++, fields), ...);
        },
        RecordInfo<R>::fields);
}

template <class R>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(RecordInfo<R>::fields)>>;
}

// A record is read from an object by key or from an array by position, but is always written as an
// object.
template <Record R>
struct Codec<R> {
    template <class Node>
    static R read(const Node& node) {
        switch (node.kind()) {
            case NodeKind::object:
                return read_object(node);
            case NodeKind::array:
                return read_array(node);
            default:
                fail_invalid_type(node, fmt::format("struct {}", RecordInfo<R>::name));
        }
    }

    template <class J>
    static J write(const R& record) {
        J out = J::object();
        for_each_field<R>([&](std::size_t, const auto& f) {
            using Kind = typename std::remove_cvref_t<decltype(f)>::Kind;
            // Members are added in field order. An OrderedValue keeps that order, while a plain
            // Value sorts them by key.
            out[std::string(f.key)] = Kind::template write<J>(record.*(f.member));
        });
        return out;
    }

private:
    template <class Node>
    static R read_object(const Node& node) {
        // Fields the input leaves out keep the defaults that the record's own type gives them.
        R record{};
        std::array<bool, field_count<R>()> seen{};
        node.for_each_member([&](std::string_view key, const Node& value, const Node& key_at) {
            for_each_field<R>([&](std::size_t index, const auto& f) {
                // This return leaves only the lambda for one field, and the loop goes on to the
                // next. A key that matches no field falls through them all and is ignored.
                if (f.key != key) return;
                // Repeated keys are refused only for node types that set text_path. For the others
                // a later value would overwrite the earlier one.
                if constexpr (Node::text_path) {
                    if (seen[index]) key_at.fail(duplicate_field_message(key));
                }
                seen[index] = true;
                using Kind = typename std::remove_cvref_t<decltype(f)>::Kind;
                record.*(f.member) = Kind::read(value);
            });
        });
        // Runs after all members have been read, so a bad value in a present member is reported
        // before a missing one. Among several missing fields, the first declared is named.
        for_each_field<R>([&](std::size_t index, const auto& f) {
            if (f.required && !seen[index]) node.fail(missing_field_message(f.key));
        });
        return record;
    }

    // Element i belongs to field i, so reordering fields or inserting one in the middle changes
    // the meaning of arrays already written. New fields belong at the end, and must not be
    // required if shorter arrays are to stay readable.
    template <class Node>
    static R read_array(const Node& node) {
        R record{};
        constexpr std::size_t count = field_count<R>();
        const std::size_t length = node.size();
        for_each_field<R>([&](std::size_t index, const auto& f) {
            using Kind = typename std::remove_cvref_t<decltype(f)>::Kind;
            if (index < length) {
                record.*(f.member) = Kind::read(node.element(index));
            } else if (f.required) {
                // With three required fields and one element, field 0 is read and field 1 fails
                // with length 1. A field that is not required is skipped and keeps its default.
                node.fail(invalid_length_message(
                    index, fmt::format("struct {} with {} elements", RecordInfo<R>::name, count)));
            }
        });
        // Surplus elements are refused, unlike unknown keys in an object, but only after the known
        // fields have been read.
        if (length > count) node.fail(invalid_length_message(length, "fewer elements in array"));
        return record;
    }
};

// ---- the public families -------------------------------------------------

template <class T>
T from_value_ref(const nlohmann::json& value) {
    return Codec<T>::read(ValueNode(value));
}

template <class T>
T from_json_text(std::string_view text) {
    // Kept in a local for the whole read, because the node refers to it; the result must own its
    // data.
    ParsedText parsed = parse_json_text(text);
    return Codec<T>::read(TextNodeRef(parsed, parsed.root));
}

template <class T>
void write_json(std::string& out, const T& value) {
    // Appends to out without clearing it. The ordered type keeps record fields in declared order,
    // and the replace handler writes U+FFFD for ill-formed UTF-8 where dump would otherwise throw.
    out += Codec<T>::template write<OrderedValue>(value).dump(-1, ' ', false, Value::error_handler_t::replace);
}

template <class T>
void write_json_pretty(std::string& out, const T& value) {
    // The same text as write_json, but on several lines with an indent of two spaces.
    out += Codec<T>::template write<OrderedValue>(value).dump(2, ' ', false, Value::error_handler_t::replace);
}

template <class T>
nlohmann::json to_value(const T& value) {
    // Uses the plain Value, so record members end up in key order, unlike in the two writers
    // above.
    return Codec<T>::template write<Value>(value);
}

}  // namespace kestrova::records

// Instantiates the public families for one type, in that type's source.
#define KESTROVA_RECORD_IO(...)                                                                        \
    template __VA_ARGS__ kestrova::records::from_value_ref<__VA_ARGS__>(const nlohmann::json&);        \
    template __VA_ARGS__ kestrova::records::from_json_text<__VA_ARGS__>(std::string_view);             \
    template void kestrova::records::write_json<__VA_ARGS__>(std::string&, const __VA_ARGS__&);        \
    template void kestrova::records::write_json_pretty<__VA_ARGS__>(std::string&, const __VA_ARGS__&); \
    template nlohmann::json kestrova::records::to_value<__VA_ARGS__>(const __VA_ARGS__&)

// A record and the list of it.
#define KESTROVA_RECORD(R) \
    KESTROVA_RECORD_IO(R); \
    KESTROVA_RECORD_IO(std::vector<R>)
