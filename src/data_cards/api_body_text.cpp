/*
 * Turns the bytes of a response into text to show. api_body_text() chooses between a placeholder,
 * re-indented JSON and lossy decoding. For JSON, nlohmann's SAX events feed Builder, which grows a
 * small tree, and write() then prints that tree recursively. The tree is needed because an
 * ordinary json value would hold a number such as 1.10 as a double and lose its written form.
 * Builder refuses nesting beyond kMaxJsonDepth, which is what bounds the recursion in write().
 */
#include "data_cards/api_body_text.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

#include "base/json_depth.hpp"
#include "base/utf8.hpp"

namespace kestrova::data_cards {

namespace {

using nlohmann::json;

// A parsed value whose numbers keep their text.
struct Value;
using Members = std::map<std::string, std::unique_ptr<Value>>;
using Items = std::vector<std::unique_ptr<Value>>;
// A type of its own, so that the variant can tell a number's text from a string, which is written
// with quotes.
struct Number {
    std::string text;
};
// Containers hold their children by pointer because Value is still incomplete where Items and
// Members are named.
struct Value {
    std::variant<std::nullptr_t, bool, Number, std::string, Items, Members> data;
};

// Builds the tree from nlohmann's SAX events; integers are written back from
// their value (the same text), other numbers from their lexeme.
class Builder final : public json::json_sax_t {
public:
    // The outermost value, which owns the whole tree; null until the first value event.
    std::unique_ptr<Value> root;

    bool null() override { return put({nullptr}); }
    bool boolean(bool value) override { return put({value}); }
    bool number_integer(number_integer_t value) override { return put({Number{std::to_string(value)}}); }
    bool number_unsigned(number_unsigned_t value) override { return put({Number{std::to_string(value)}}); }
    // The converted double is ignored. Integers too large for 64 bits also arrive here and so keep
    // all their digits.
    bool number_float(number_float_t, const string_t& text) override { return put({Number{text}}); }
    bool string(string_t& value) override { return put({std::move(value)}); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open({Members{}}); }
    bool key(string_t& value) override {
        // Kept until the value event that follows, when attach() files the value under it. A
        // nested object may then overwrite it, since its own entry already exists.
        key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open({Items{}}); }
    bool end_array() override { return close(); }
    // Returning false ends the parse, so json_reindent() gives nothing instead of throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Attaches a value to the open container (or as the root); the value's
    // own address stays valid as containers hold pointers.
    Value* attach(Value value) {
        auto owned = std::make_unique<Value>(std::move(value));
        // Taken before owned is moved away, so that open() can remember the container.
        Value* at = owned.get();
        // The innermost open container takes the value. In an object, assignment replaces an
        // earlier value of the same key, so {"a":1,"a":2} keeps 2; the replaced value is already
        // closed, so open_ has no pointer into it.
        if (open_.empty()) {
            root = std::move(owned);
        } else if (auto* members = std::get_if<Members>(&open_.back()->data)) {
            (*members)[key_] = std::move(owned);
        } else {
            std::get<Items>(open_.back()->data).push_back(std::move(owned));
        }
        return at;
    }
    bool put(Value value) {
        attach(std::move(value));
        return true;
    }
    bool open(Value value) {
        // open_ does not yet count the new container, so exactly kMaxJsonDepth levels are accepted
        // and one more stops the parse.
        if (open_.size() >= kMaxJsonDepth) return false;  // the writer below recurses
        open_.push_back(attach(std::move(value)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    // Containers begun but not ended, outermost first. The pointers do not own; the tree under
    // root does.
    std::vector<Value*> open_;
    std::string key_;
};

// The caller has already placed the value after its indent or key, so only inner lines and the
// closing bracket are indented here. For {"a":[1]}, the 1 gets four spaces, the ] two and the }
// none.
void write(std::string& out, const Value& value, std::size_t depth) {
    const auto indent = [&](std::size_t level) { out.append(level * 2, ' '); };
    std::visit(
        [&](const auto& data) {
            using T = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += data ? "true" : "false";
            } else if constexpr (std::is_same_v<T, Number>) {
                out += data.text;
            } else if constexpr (std::is_same_v<T, std::string>) {
                // nlohmann adds the quotes and escapes; the replace handler writes U+FFFD where
                // ill-formed UTF-8 would make dump() throw.
                out += json(data).dump(-1, ' ', false, json::error_handler_t::replace);
            } else if constexpr (std::is_same_v<T, Items>) {
                if (data.empty()) {
                    out += "[]";
                    return;
                }
                out += "[\n";
                for (std::size_t i = 0; i < data.size(); ++i) {
                    indent(depth + 1);
                    write(out, *data[i], depth + 1);
                    out += i + 1 < data.size() ? ",\n" : "\n";
                }
                indent(depth);
                out += "]";
            } else {
                if (data.empty()) {
                    out += "{}";
                    return;
                }
                out += "{\n";
                // A map iterator has no index, so this countdown tells the last member, which gets
                // no comma.
                std::size_t left = data.size();
                for (const auto& [key, member] : data) {
                    indent(depth + 1);
                    out += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
                    out += ": ";
                    write(out, *member, depth + 1);
                    out += --left ? ",\n" : "\n";
                }
                indent(depth);
                out += "}";
            }
        },
        value.data);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An absent type counts as text. The names match anywhere in the type, so application/problem+json
// and image/svg+xml both pass.
bool textual(const std::string& content_type) {
    std::string lower = content_type;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.empty() || lower.starts_with("text/")) return true;
    for (std::string_view part : {"json", "xml", "javascript", "x-www-form-urlencoded", "graphql", "yaml"})
        if (contains(lower, part)) return true;
    return false;
}

}  // namespace

std::pair<std::string, bool> text_clip_bytes(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return {std::string(text), false};
    // The cut may fall short of limit by a few bytes, when limit lands inside a character.
    return {std::string(text.substr(0, utf8_floor(text, limit))), true};
}

std::optional<std::string> json_reindent(std::string_view text) {
    Builder builder;
    // Text left over after the value fails the parse too, as does nesting that is too deep.
    if (!json::sax_parse(text, &builder) || !builder.root) return std::nullopt;
    std::string out;
    write(out, *builder.root, 0);
    return out;
}

std::string api_body_text(std::string_view bytes, const std::string& content_type, bool truncated) {
    if (bytes.empty()) return {};
    if (!textual(content_type)) return fmt::format("[conteúdo binário: {} bytes, {}]", bytes.size(), content_type);
    // A truncated body is not tried as JSON, being incomplete. One that does not parse falls
    // through to plain decoding, so the reader still sees it.
    if (contains(content_type, "json") && !truncated)
        if (auto indented = json_reindent(bytes)) return *indented;
    return utf8_lossy(bytes);
}

}  // namespace kestrova::data_cards
