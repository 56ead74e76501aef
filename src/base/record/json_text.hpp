#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrova::records {

// JSON text parsed for the text reading path: members stay in the text's order
// (repeats included, so a record can refuse a repeated field) and every node knows
// where it ended, so a failed read can say where reading stopped.
struct TextNode;

struct TextMember {
    std::string key;
    std::size_t key_end = 0;  // byte offset just past the key's closing quote
    std::unique_ptr<TextNode> value;
};

struct TextNode {
    using Array = std::vector<TextNode>;
    using Object = std::vector<TextMember>;
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data;
    std::size_t end = 0;  // byte offset just past the node
};

struct ParsedText {
    std::string_view text;
    TextNode root;

    // " at line L column C" for a byte offset of `text`.
    std::string position(std::size_t offset) const;
};

// Parses `text` (which must outlive the result). Syntax errors, a nesting of 128
// levels and numbers out of range throw ReadError with the position appended.
ParsedText parse_json_text(std::string_view text);

// The same text as a JSON value: objects sorted by key, a repeated key keeps its last value.
nlohmann::json text_node_to_value(const TextNode& node);

}  // namespace kestrova::records
