/*
 * Parses JSON text through nlohmann's SAX interface and builds a TextNode tree that remembers byte
 * offsets. parse_json_text feeds the lexer a CountingIterator that writes its place to a shared
 * cursor; the resulting events reach TreeBuilder, which reads that cursor to stamp where nodes and
 * keys end and hangs values under the container on top of its stack. A callback that returns false
 * stops the parse and leaves a message and an offset in the builder, which parse_json_text turns
 * into a ReadError. text_node_to_value is a separate walk that converts a finished tree into an
 * ordinary JSON value.
 */
#include "base/record/json_text.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_depth.hpp"
#include "base/record/read_error.hpp"

namespace kestrova::records {
namespace {

// Reports to the handler how far nlohmann's lexer has read, so that events and
// errors can carry positions without writing a parser of our own.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    // Points at one variable shared by all copies of the iterator, so the position stays right
    // however the lexer copies it.
    const char** cursor = nullptr;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        *cursor = at;
        return *this;
    }
    CountingIterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
    bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether the literal nlohmann gave up on began like true, false or null.
bool starts_like_ident(std::string_view last_read) {
    if (last_read.empty()) return false;
    last_read.remove_suffix(1);  // the character that broke the literal
    // Walks back over lower-case letters only, so anything earlier in the last-read text is
    // ignored. For `trx` the x is dropped and `tr` is left, a prefix of true; for a lone `x`
    // nothing is left and the answer is false.
    std::size_t start = last_read.size();
    while (start > 0 && last_read[start - 1] >= 'a' && last_read[start - 1] <= 'z') --start;
    auto word = last_read.substr(start);
    return !word.empty() && (std::string_view("true").starts_with(word) ||
                             std::string_view("false").starts_with(word) || std::string_view("null").starts_with(word));
}

// Turns nlohmann's syntax message into the reader's own wording.
std::string syntax_message(std::string_view what, std::string_view text, std::size_t offset) {
    // An overflow message lacks the syntax error prefix, so it must be caught before the prefix is
    // looked for, or it would come out as "expected value".
    if (what.find("number overflow") != std::string_view::npos) return "number out of range";
    auto detail_at = what.find("syntax error while parsing ");
    if (detail_at == std::string_view::npos) return "expected value";
    // What follows the prefix reads `context - rest`, for example `array - unexpected end of
    // input; expected ']'`. The checks below match nlohmann's exact wording, so a reworded message
    // would drop to a later branch.
    auto detail = what.substr(detail_at + std::string_view("syntax error while parsing ").size());
    auto dash = detail.find(" - ");
    auto context = detail.substr(0, dash);
    auto rest = dash == std::string_view::npos ? std::string_view{} : detail.substr(dash + 3);

    if (rest.starts_with("invalid string")) {
        if (rest.find("missing closing quote") != std::string_view::npos) return "EOF while parsing a string";
        if (rest.find("forbidden character after backslash") != std::string_view::npos ||
            rest.find("must be followed by 4 hex digits") != std::string_view::npos)
            return "invalid escape";
        if (rest.find("control character") != std::string_view::npos)
            return "control character (\\u0000-\\u001F) found while parsing a string";
        return "invalid unicode code point";
    }
    if (rest.starts_with("invalid number")) return "invalid number";
    if (rest.ends_with("; expected end of input")) return "trailing characters";
    if (rest.starts_with("unexpected end of input")) {
        if (context == "array") return "EOF while parsing a list";
        if (context.starts_with("object")) return "EOF while parsing an object";
        return "EOF while parsing a value";
    }
    // For `[1,]` the offset is 4, so the search starts below index 3 and finds the comma at index
    // 2.
    auto previous_significant = [&]() -> char {
        std::size_t i = offset > 0 ? offset - 1 : 0;  // skips the offending character itself
        while (i > 0) {
            char c = text[--i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
        }
        return '\0';
    };
    bool closes = rest.starts_with("unexpected ']'") || rest.starts_with("unexpected '}'");
    // Must come before the context checks: `{"a":1,}` fails in the object key context and would
    // otherwise be reported as a key that is not a string.
    if (closes && previous_significant() == ',') return "trailing comma";
    if (context == "object separator") return "expected `:`";
    if (context == "object key") return "key must be a string";
    if (context == "array") return "expected `,` or `]`";
    if (context == "object") return "expected `,` or `}`";
    if (rest.starts_with("invalid literal")) {
        auto last = rest.find("last read: '");
        auto last_read = last == std::string_view::npos ? std::string_view{} : rest.substr(last + 12);
        last_read = last_read.substr(0, last_read.rfind('\''));
        if (starts_like_ident(last_read)) return "expected ident";
    }
    return "expected value";
}

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder(const char* begin, const char** cursor) : begin_(begin), cursor_(cursor) {}

    TextNode root;
    // Empty means success; parse_json_text tests this instead of the result of sax_parse.
    std::string error;
    std::size_t error_offset = 0;

    bool null() override { return put(nullptr, offset()); }
    bool boolean(bool value) override { return put(value, offset()); }
    // The explicit type selects the variant's alternative. nlohmann sends integers written with a
    // minus sign here, so `-0` is stored as a std::int64_t of 0.
    bool number_integer(number_integer_t value) override { return put(std::int64_t{value}, number_end()); }
    bool number_unsigned(number_unsigned_t value) override { return put(std::uint64_t{value}, number_end()); }
    // Integers that do not fit 64 bits also arrive here, already converted to double.
    bool number_float(number_float_t value, const string_t&) override {
        if (!std::isfinite(value)) return fail("number out of range", number_end());
        return put(value, number_end());
    }
    bool string(string_t& value) override { return put(std::move(value), offset()); }
    bool binary(binary_t&) override { return fail("expected value", offset()); }

    bool start_object(std::size_t) override { return open(TextNode::Object{}); }
    bool start_array(std::size_t) override { return open(TextNode::Array{}); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Adds the member with a blank node, which slot() hands to the event that follows. A repeated
    // key becomes another member and is not merged.
    bool key(string_t& value) override {
        auto& members = std::get<TextNode::Object>(stack_.back()->data);
        members.push_back(TextMember{std::move(value), offset(), std::make_unique<TextNode>()});
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        if (error.empty()) {
            std::string_view text(begin_, static_cast<std::size_t>(*cursor_ - begin_));
            error = syntax_message(ex.what(), text, position);
            error_offset = std::min(position, text.size());  // nlohmann counts the end of input as a character
        }
        return false;
    }

private:
    std::size_t offset() const { return static_cast<std::size_t>(*cursor_ - begin_); }

    // The lexer reads one character past a number before it reports it.
    std::size_t number_end() const {
        // For `12,` the cursor is at 3 and steps back to 2. A number that ends the text had no
        // extra character read, so its end stays put.
        std::size_t end = offset();
        while (end > 0 && !is_number_char(begin_[end - 1])) --end;
        return end;
    }

    bool fail(std::string message, std::size_t at) {
        error = std::move(message);
        error_offset = at;
        return false;
    }

    // Picks where the next value goes: the root, the value of the newest member, or a new array
    // element. Each call on an array adds an element, so call it once per value.
    TextNode* slot() {
        if (stack_.empty()) return &root;
        auto& parent = stack_.back()->data;
        if (auto* members = std::get_if<TextNode::Object>(&parent)) return members->back().value.get();
        auto& elements = std::get<TextNode::Array>(parent);
        elements.emplace_back();
        return &elements.back();
    }

    template <class T>
    bool put(T&& value, std::size_t end) {
        TextNode* node = slot();
        node->data = std::forward<T>(value);
        node->end = end;
        return true;
    }

    // The depth counts open containers, not scalars, and is checked before a slot is taken. It
    // also bounds the recursion of text_node_to_value over the finished tree.
    template <class Container>
    bool open(Container&& empty) {
        // Opening one more level than the program ever keeps.
        if (stack_.size() >= kMaxJsonDepth) return fail("recursion limit exceeded", offset());
        TextNode* node = slot();
        node->data = std::forward<Container>(empty);
        stack_.push_back(node);
        return true;
    }

    // The closing bracket has just been read, so the cursor is the container's end, which was 0
    // until now.
    bool close() {
        stack_.back()->end = offset();
        stack_.pop_back();
        return true;
    }

    const char* begin_;
    const char** cursor_;
    // Open containers, outermost first, as pointers into the tree. An array grows only while it is
    // on top, when none of its elements is open, so a reallocation cannot leave a dangling pointer
    // here; member values sit behind unique_ptr and do not move.
    std::vector<TextNode*> stack_;
};

}  // namespace

std::string ParsedText::position(std::size_t offset) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format(" at line {} column {}", line, offset - line_start);
}

ParsedText parse_json_text(std::string_view text) {
    const char* cursor = text.data();
    TreeBuilder builder(text.data(), &cursor);
    CountingIterator first{text.data(), &cursor};
    CountingIterator last{text.data() + text.size(), &cursor};
    nlohmann::json::sax_parse(first, last, &builder);
    // Built before the error test because position() needs the text.
    ParsedText parsed{text, std::move(builder.root)};
    if (!builder.error.empty()) throw ReadError(builder.error + parsed.position(builder.error_offset));
    return parsed;
}

nlohmann::json text_node_to_value(const TextNode& node) {
    return std::visit(
        [](const auto& data) -> nlohmann::json {
            using T = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<T, TextNode::Array>) {
                // Created as an array explicitly, since a default JSON value is null and an empty
                // array would turn into null. The object branch does the same.
                auto out = nlohmann::json::array();
                for (const auto& element : data) out.push_back(text_node_to_value(element));
                return out;
            } else if constexpr (std::is_same_v<T, TextNode::Object>) {
                auto out = nlohmann::json::object();
                for (const auto& member : data) out[member.key] = text_node_to_value(*member.value);
                return out;
            } else {
                return nlohmann::json(data);
            }
        },
        node.data);
}

}  // namespace kestrova::records
