/*
 * Converts a command's JSON arguments into C++ values held in std::any. The stored type must be
 * exactly the one its Arg names in the header, because std::any gives a value back only as the
 * type it was stored with.
 */
#include "app/commands/argument_kinds.hpp"

#include "base/record/codec.hpp"

namespace kestrova::app::kinds {

namespace {

// Relies on Codec::read returning the codec's own type, which becomes the type held in the
// std::any.
template <class Codec>
std::any read_with(const nlohmann::json& value) {
    return Codec::read(records::ValueNode(value));
}
}  // namespace

std::any read_text(const nlohmann::json& v) { return read_with<records::Codec<std::string>>(v); }
std::any read_optional_text(const nlohmann::json& v) {
    return read_with<records::Codec<std::optional<std::string>>>(v);
}
std::any read_boolean(const nlohmann::json& v) { return read_with<records::Codec<bool>>(v); }
std::any read_optional_boolean(const nlohmann::json& v) { return read_with<records::Codec<std::optional<bool>>>(v); }
std::any read_count(const nlohmann::json& v) { return read_with<records::Codec<std::uint16_t>>(v); }
std::any read_number(const nlohmann::json& v) { return records::Usize::read(records::ValueNode(v)); }
std::any read_optional_number(const nlohmann::json& v) {
    // Null gives a std::any holding an empty optional, not an empty std::any, so the value can
    // still be taken out as std::optional<std::uint64_t>.
    if (v.is_null()) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>(records::Usize::read(records::ValueNode(v)));
}
std::any read_texts(const nlohmann::json& v) { return read_with<records::Codec<std::vector<std::string>>>(v); }
std::any read_optional_texts(const nlohmann::json& v) {
    return read_with<records::Codec<std::optional<std::vector<std::string>>>>(v);
}
std::any read_any(const nlohmann::json& v) { return v; }

}  // namespace kestrova::app::kinds
