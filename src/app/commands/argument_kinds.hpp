#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/command.hpp"
#include "base/record/record_io.hpp"

// The argument kinds of the command table, each read into one C++ type that
// the handler receives:
//   text                std::string            optional text      std::optional<std::string>
//   boolean             bool                   optional boolean   std::optional<bool>
//   count               std::uint16_t          optional number    std::optional<std::uint64_t>
//   number              std::uint64_t
//   list of texts       std::vector<std::string>
//   optional list       std::optional<std::vector<std::string>>
//   any JSON value      nlohmann::json         channel            std::shared_ptr<Channel>
//   record R            R    optional R: std::optional<R>    list of R: std::vector<R>
namespace kestrova::app {

class Channel;

namespace kinds {

std::any read_text(const nlohmann::json& value);
std::any read_optional_text(const nlohmann::json& value);
std::any read_boolean(const nlohmann::json& value);
std::any read_optional_boolean(const nlohmann::json& value);
std::any read_count(const nlohmann::json& value);
std::any read_number(const nlohmann::json& value);
std::any read_optional_number(const nlohmann::json& value);
std::any read_texts(const nlohmann::json& value);
std::any read_optional_texts(const nlohmann::json& value);
std::any read_any(const nlohmann::json& value);

template <class R>
std::any read_record(const nlohmann::json& value) {
    return records::from_value_ref<R>(value);
}

template <class R>
std::any read_optional_record(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<R>{};
    return std::optional<R>(records::from_value_ref<R>(value));
}

}  // namespace kinds

inline Arg<std::string> text(std::string_view key) { return {{key, "text", Presence::required, kinds::read_text}}; }
inline Arg<std::optional<std::string>> optional_text(std::string_view key) {
    return {{key, "optional text", Presence::optional, kinds::read_optional_text}};
}
inline Arg<bool> boolean(std::string_view key) { return {{key, "boolean", Presence::required, kinds::read_boolean}}; }
inline Arg<std::optional<bool>> optional_boolean(std::string_view key) {
    return {{key, "optional boolean", Presence::optional, kinds::read_optional_boolean}};
}
inline Arg<std::uint16_t> count(std::string_view key) {
    return {{key, "count", Presence::required, kinds::read_count}};
}
inline Arg<std::uint64_t> number(std::string_view key) {
    return {{key, "number", Presence::required, kinds::read_number}};
}
inline Arg<std::optional<std::uint64_t>> optional_number(std::string_view key) {
    return {{key, "optional number", Presence::optional, kinds::read_optional_number}};
}
inline Arg<std::vector<std::string>> texts(std::string_view key) {
    return {{key, "list of texts", Presence::required, kinds::read_texts}};
}
inline Arg<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) {
    return {{key, "optional list of texts", Presence::optional, kinds::read_optional_texts}};
}
inline Arg<nlohmann::json> any(std::string_view key) {
    return {{key, "any JSON value", Presence::required, kinds::read_any}};
}
inline Arg<std::shared_ptr<Channel>> channel(std::string_view key) {
    return {{key, "channel", Presence::channel, nullptr}};
}

// A record argument; `kind` is the record's name as the table gives it
// ("Graph", "list of CommitInput").
template <class R>
Arg<R> record(std::string_view key, std::string_view kind) {
    return {{key, kind, Presence::required, kinds::read_record<R>}};
}
template <class R>
Arg<std::optional<R>> optional_record(std::string_view key, std::string_view kind) {
    return {{key, kind, Presence::optional, kinds::read_optional_record<R>}};
}

}  // namespace kestrova::app
