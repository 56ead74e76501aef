#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/command_definition.hpp"
#include "base/record/record_io.hpp"

// The argument kinds of the command table. Each kind reads into one C++ type,
// which handlers name in Args::get:
//   text                std::string            optional text      std::optional<std::string>
//   boolean             bool                   optional boolean   std::optional<bool>
//   count               std::uint16_t          optional number    std::optional<std::uint64_t>
//   list of texts       std::vector<std::string>
//   optional list       std::optional<std::vector<std::string>>
//   any JSON value      nlohmann::json         channel            std::shared_ptr<Channel>
//   record R            R    optional R: std::optional<R>    list of R: std::vector<R>
// A record whose type has not landed yet (PendingRecord) is held as nlohmann::json.
namespace kestrova::app::kinds {

std::any read_text(const nlohmann::json& value);
std::any read_optional_text(const nlohmann::json& value);
std::any read_boolean(const nlohmann::json& value);
std::any read_optional_boolean(const nlohmann::json& value);
std::any read_count(const nlohmann::json& value);
std::any read_optional_number(const nlohmann::json& value);
std::any read_texts(const nlohmann::json& value);
std::any read_optional_texts(const nlohmann::json& value);
std::any read_any(const nlohmann::json& value);

inline ArgSpec text(std::string_view key) { return {key, "text", Presence::required, read_text}; }
inline ArgSpec optional_text(std::string_view key) { return {key, "optional text", Presence::optional, read_optional_text}; }
inline ArgSpec boolean(std::string_view key) { return {key, "boolean", Presence::required, read_boolean}; }
inline ArgSpec optional_boolean(std::string_view key) {
    return {key, "optional boolean", Presence::optional, read_optional_boolean};
}
inline ArgSpec count(std::string_view key) { return {key, "count", Presence::required, read_count}; }
inline ArgSpec optional_number(std::string_view key) {
    return {key, "optional number", Presence::optional, read_optional_number};
}
inline ArgSpec texts(std::string_view key) { return {key, "list of texts", Presence::required, read_texts}; }
inline ArgSpec optional_texts(std::string_view key) {
    return {key, "optional list of texts", Presence::optional, read_optional_texts};
}
inline ArgSpec any(std::string_view key) { return {key, "any JSON value", Presence::required, read_any}; }
inline ArgSpec channel(std::string_view key) { return {key, "channel", Presence::channel, nullptr}; }

// A record type whose header has not landed: read as any JSON value.
struct PendingRecord;

template <class R>
std::any read_record(const nlohmann::json& value) {
    if constexpr (std::is_same_v<R, PendingRecord>) return value;
    else return records::from_value_ref<R>(value);
}

template <class R>
std::any read_optional_record(const nlohmann::json& value) {
    if constexpr (std::is_same_v<R, PendingRecord>) return value;
    else if (value.is_null()) return std::optional<R>{};
    else return std::optional<R>(records::from_value_ref<R>(value));
}

template <class R>
std::any read_record_list(const nlohmann::json& value) {
    if constexpr (std::is_same_v<R, PendingRecord>) return value;
    else return records::from_value_ref<std::vector<R>>(value);
}

template <class R>
std::any read_optional_record_list(const nlohmann::json& value) {
    if constexpr (std::is_same_v<R, PendingRecord>) return value;
    else if (value.is_null()) return std::optional<std::vector<R>>{};
    else return std::optional<std::vector<R>>(records::from_value_ref<std::vector<R>>(value));
}

// `kind` is the record's name as the table gives it.
template <class R>
ArgSpec record(std::string_view key, std::string_view kind) {
    return {key, kind, Presence::required, read_record<R>};
}
template <class R>
ArgSpec optional_record(std::string_view key, std::string_view kind) {
    return {key, kind, Presence::optional, read_optional_record<R>};
}
template <class R>
ArgSpec record_list(std::string_view key, std::string_view kind) {
    return {key, kind, Presence::required, read_record_list<R>};
}
template <class R>
ArgSpec optional_record_list(std::string_view key, std::string_view kind) {
    return {key, kind, Presence::optional, read_optional_record_list<R>};
}

}  // namespace kestrova::app::kinds
