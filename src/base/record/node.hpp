/*
 * Gives codecs one reading surface over two sources, a nlohmann JSON value and a parsed TextNode
 * tree. A codec asks for kind() first and then calls the accessor that fits, because the accessors
 * do not report a mismatch as a ReadError. Both classes are light views that hold pointers, so the
 * JSON value or the ParsedText must outlive them. The helpers at the end combine found_part() with
 * the wording from read_error.hpp and throw through the node's own fail(), which decides whether a
 * position is added.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/record/json_text.hpp"
#include "base/record/read_error.hpp"

namespace kestrova::records {

// Integers are split by sign, not by how they are stored: signed_integer means below zero, and
// zero or more is unsigned_integer in both node classes.
enum class NodeKind { null, boolean, unsigned_integer, signed_integer, floating, string, array, object };

// The two shapes a record is read from: a parsed JSON value (objects walked in key
// byte order) and parsed text (members in text order, failures with a position).
// Codecs are written once against this small surface.
class ValueNode {
public:
    static constexpr bool text_path = false;

    explicit ValueNode(const nlohmann::json& value) : value_(&value) {}

    NodeKind kind() const {
        switch (value_->type()) {
            case nlohmann::json::value_t::null:
                return NodeKind::null;
            case nlohmann::json::value_t::boolean:
                return NodeKind::boolean;
            case nlohmann::json::value_t::number_unsigned:
                return NodeKind::unsigned_integer;
            case nlohmann::json::value_t::number_integer:
                // A JSON value built from a signed C++ integer keeps the signed type even when it
                // is 5, so the sign has to be looked at here.
                return value_->get<std::int64_t>() < 0 ? NodeKind::signed_integer : NodeKind::unsigned_integer;
            case nlohmann::json::value_t::number_float:
                return NodeKind::floating;
            case nlohmann::json::value_t::string:
                return NodeKind::string;
            case nlohmann::json::value_t::array:
                return NodeKind::array;
            case nlohmann::json::value_t::object:
                return NodeKind::object;
            // Binary and discarded values have no kind of their own and are read as null.
            default:
                return NodeKind::null;
        }
    }
    bool boolean() const { return value_->get<bool>(); }
    std::uint64_t u64() const { return value_->get<std::uint64_t>(); }
    std::int64_t i64() const { return value_->get<std::int64_t>(); }
    double f64() const { return value_->get<double>(); }
    const std::string& string() const { return value_->get_ref<const std::string&>(); }
    std::size_t size() const { return value_->size(); }
    // There is no bounds check, so `i` must be below size().
    ValueNode element(std::size_t i) const { return ValueNode((*value_)[i]); }

    // Calls f(key, node, key_node) for each member; key_node is where a repeat is reported.
    template <class F>
    void for_each_member(F&& f) const {
        // A JSON object cannot hold a repeated key and has no positions, so the object itself
        // serves as key_node. Call this on objects only: for an array, items() would supply
        // indexes as keys.
        for (const auto& [key, member] : value_->items()) f(std::string_view(key), ValueNode(member), *this);
    }

    nlohmann::json to_value() const { return *value_; }

    [[noreturn]] void fail(std::string message) const { throw ReadError(std::move(message)); }

private:
    const nlohmann::json* value_;
};

class TextNodeRef {
public:
    static constexpr bool text_path = true;

    // `fail_at` is the byte offset that fail() reports. It is separate from the node so that an
    // error can point at a key inside an object.
    TextNodeRef(const ParsedText& parsed, const TextNode& node, std::size_t fail_at)
        : parsed_(&parsed), node_(&node), fail_at_(fail_at) {}
    TextNodeRef(const ParsedText& parsed, const TextNode& node) : TextNodeRef(parsed, node, node.end) {}

    NodeKind kind() const {
        // The numbers are the positions of the alternatives in TextNode::data, so reordering that
        // variant means changing this switch and the one in f64().
        switch (node_->data.index()) {
            case 0:
                return NodeKind::null;
            case 1:
                return NodeKind::boolean;
            case 2:
                return NodeKind::unsigned_integer;
            case 3:
                // `-0` is stored as a signed 0 and lands here as unsigned_integer, which is why
                // u64() accepts the signed alternative too.
                return std::get<std::int64_t>(node_->data) < 0 ? NodeKind::signed_integer : NodeKind::unsigned_integer;
            case 4:
                return NodeKind::floating;
            case 5:
                return NodeKind::string;
            case 6:
                return NodeKind::array;
            default:
                return NodeKind::object;
        }
    }
    bool boolean() const { return std::get<bool>(node_->data); }
    // Meant for unsigned_integer nodes; a negative value would wrap, -1 becoming
    // 18446744073709551615.
    std::uint64_t u64() const {
        if (auto* s = std::get_if<std::int64_t>(&node_->data)) return static_cast<std::uint64_t>(*s);
        return std::get<std::uint64_t>(node_->data);
    }
    std::int64_t i64() const {
        // Values above the signed maximum wrap to negative, 9223372036854775808 becoming
        // -9223372036854775808, so check the range through u64() first.
        if (auto* u = std::get_if<std::uint64_t>(&node_->data)) return static_cast<std::int64_t>(*u);
        return std::get<std::int64_t>(node_->data);
    }
    // Accepts integers as well, so `3` can be read as 3.0. Beyond 2^53 the conversion may round.
    double f64() const {
        switch (node_->data.index()) {
            case 2:
                return static_cast<double>(std::get<std::uint64_t>(node_->data));
            case 3:
                return static_cast<double>(std::get<std::int64_t>(node_->data));
            default:
                return std::get<double>(node_->data);
        }
    }
    const std::string& string() const { return std::get<std::string>(node_->data); }
    std::size_t size() const {
        if (auto* a = std::get_if<TextNode::Array>(&node_->data)) return a->size();
        return std::get<TextNode::Object>(node_->data).size();
    }
    TextNodeRef element(std::size_t i) const {
        return TextNodeRef(*parsed_, std::get<TextNode::Array>(node_->data)[i]);
    }

    template <class F>
    void for_each_member(F&& f) const {
        // The third argument is this same object, set to fail at the end of the key. In
        // `{"a":1,"a":2}` a failure on the second key is reported at column 10, not at the
        // object's end.
        for (const auto& member : std::get<TextNode::Object>(node_->data))
            f(std::string_view(member.key), TextNodeRef(*parsed_, *member.value),
              TextNodeRef(*parsed_, *node_, member.key_end));
    }

    // Repeated keys collapse to the last value here, so a repeat must be detected through
    // for_each_member().
    nlohmann::json to_value() const { return text_node_to_value(*node_); }

    [[noreturn]] void fail(std::string message) const { throw ReadError(message + parsed_->position(fail_at_)); }

private:
    const ParsedText* parsed_;
    const TextNode* node_;
    std::size_t fail_at_;
};

// The found part of a reader's message for the value at `node`.
template <class Node>
std::string found_part(const Node& node) {
    switch (node.kind()) {
        case NodeKind::null:
            return "null";
        case NodeKind::boolean:
            return node.boolean() ? "boolean `true`" : "boolean `false`";
        case NodeKind::unsigned_integer:
            return "integer `" + std::to_string(node.u64()) + "`";
        case NodeKind::signed_integer:
            return "integer `" + std::to_string(node.i64()) + "`";
        case NodeKind::floating:
            return found_float(node.f64());
        case NodeKind::string:
            return found_string(node.string());
        case NodeKind::array:
            return "sequence";
        case NodeKind::object:
            return "map";
    }
    // Every enumerator returns above; this only gives the function a result on the path after the
    // switch.
    return "null";
}

// The caller supplies `expected` as finished text. An integer 3 where text is wanted might give
// "invalid type: integer `3`, expected a string", followed by the position on the text path.
template <class Node>
[[noreturn]] void fail_invalid_type(const Node& node, std::string_view expected) {
    node.fail(invalid_type_message(found_part(node), expected));
}

template <class Node>
[[noreturn]] void fail_invalid_value(const Node& node, std::string_view expected) {
    node.fail(invalid_value_message(found_part(node), expected));
}

}  // namespace kestrova::records
